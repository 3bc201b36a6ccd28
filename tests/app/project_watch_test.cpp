/*
 * Tests following a project on disk through App. Changes show up as "tree_changed" events naming
 * folders and "file_changed" events naming files. The tests also cover the folders the tree skips,
 * the terminal line when the project folder disappears, and FolderWatcher's limit on the number of
 * watches. Each fixture builds a small project and waits until it is watched before the test
 * changes anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/folder_watcher.hpp"
#include "platform/host_system.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::PageRecorder;
using testing::TempFolder;

// The open project followed on disk, with what the page receives.
class ProjectWatchTest : public ::testing::Test {
protected:
    // The skipped folders .dart_tool and build exist before watching starts, so the test can check
    // that writes inside them are never reported.
    ProjectWatchTest() {
        fs::create_directories(root / "lib" / "src");
        fs::create_directories(root / ".dart_tool");
        fs::create_directories(root / "build");
        std::ofstream(root / "lib" / "main.dart") << "void main() {}\n";
        app.setCtx(page.ctx);
        app.watchProject(root.string());
        // Waiting here means a change made by a test cannot slip in before the watch is in place.
        EXPECT_TRUE(app.waitUntilWatching(std::chrono::seconds(10)));
    }

    // Every folder named by "tree_changed" events so far, and every "file_changed" path.
    std::set<std::string> changed(const char* event) {
        // Items with k "e" are events. For "tree_changed", d[0] is an array of folders; for
        // "file_changed" it is one path string. Both kinds are merged into one set.
        std::set<std::string> all;
        for (const auto& item : page.items()) {
            if (item["k"] != "e" || item["n"] != event) continue;
            if (item["d"][0].is_array())
                for (const auto& folder : item["d"][0]) all.insert(folder.get<std::string>());
            else
                all.insert(item["d"][0].get<std::string>());
        }
        return all;
    }

    // Polls until `path` appears, so events that arrive in any order or batch still count.
    bool arrives(const char* event, const std::string& path) {
        return eventually([&] { return changed(event).count(path) > 0; });
    }

    // Members are built in declaration order: `root` needs `folder` first, and `app` is destroyed
    // before the page it reports to.
    TempFolder folder;
    fs::path root = folder.path() / "app";
    PageRecorder page;
    App app;
};

TEST_F(ProjectWatchTest, ReportsFoldersWhoseEntriesChangedIncludingNewFolders) {
    // A new file is reported as a change to the folder holding it, lib/src, and not as the file
    // itself.
    std::ofstream(root / "lib" / "src" / "a.dart") << "a";
    EXPECT_TRUE(arrives("tree_changed", (root / "lib" / "src").string()));
    // A folder made now is followed as well.
    fs::create_directories(root / "lib" / "fresh");
    EXPECT_TRUE(arrives("tree_changed", (root / "lib").string()));
    // A file in "fresh" being reported shows the new folder gained a watch of its own.
    std::ofstream(root / "lib" / "fresh" / "b.dart") << "b";
    EXPECT_TRUE(arrives("tree_changed", (root / "lib" / "fresh").string()));
    // What the tree skips is not followed; the rename after it is seen after it.
    std::ofstream(root / ".dart_tool" / "x") << "x";
    std::ofstream(root / "build" / "y") << "y";
    fs::rename(root / "lib" / "main.dart", root / "main.dart");
    // Waiting for the root's report gives the earlier writes in the skipped folders time to have
    // been reported, if they were going to be.
    EXPECT_TRUE(arrives("tree_changed", root.string()));
    std::set<std::string> folders = changed("tree_changed");
    EXPECT_EQ(folders.count((root / ".dart_tool").string()), 0u);
    EXPECT_EQ(folders.count((root / "build").string()), 0u);
    // A file written under build is not reported as a changed file either.
    EXPECT_EQ(changed("file_changed").count((root / "build" / "y").string()), 0u);
}

TEST_F(ProjectWatchTest, ReportsAFileWrittenByAnotherProgram) {
    // Writing an existing file from outside is reported as a file change with its full path.
    std::ofstream(root / "lib" / "main.dart") << "void main() { print(1); }\n";
    EXPECT_TRUE(arrives("file_changed", (root / "lib" / "main.dart").string()));
    // An editor's save by rename counts as a write of the file.
    std::ofstream(root / "lib" / "main.dart.tmp") << "saved";
    fs::rename(root / "lib" / "main.dart.tmp", root / "lib" / "other.dart");
    // The destination of the rename, other.dart, is the path reported.
    EXPECT_TRUE(arrives("file_changed", (root / "lib" / "other.dart").string()));
}

TEST_F(ProjectWatchTest, TheProjectFolderDeletedEndsWithATerminalLine) {
    if (platform::runsUnderWine()) GTEST_SKIP() << "under Wine the watch never learns that its root was removed";
    // Removing the whole tree takes away the watched root itself.
    fs::remove_all(root);
    EXPECT_TRUE(page.waitForTerminal("[terminal] the project folder " + root.string() +
                                     " was deleted or moved; the tree no longer follows the disk"));
    // The workbench goes on: another project can be followed.
    fs::create_directories(folder.path() / "next");
    // Watching a new folder after the loss shows that the App can follow a project again.
    app.watchProject((folder.path() / "next").string());
    ASSERT_TRUE(app.waitUntilWatching(std::chrono::seconds(10)));
    std::ofstream(folder.path() / "next" / "c") << "c";
    EXPECT_TRUE(arrives("tree_changed", (folder.path() / "next").string()));
}

// Seven folders exist: the root, a, b, c, and one folder inside each. With room for only three
// watches, the limit is reached.
TEST(FolderWatcher, StopsAddingWatchesAtItsLimitAndSaysSoOnce) {
    TempFolder folder;
    for (const char* sub : {"a/x", "b/y", "c/z"}) fs::create_directories(folder.path() / sub);
    std::mutex mutex;
    std::vector<std::string> problems;
    platform::FolderWatcherOptions options;
    options.root = folder.path().string();
    // Sorting gives the watcher a fixed order in which to add watches.
    options.subfolders = [](const std::string& path) {
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.is_directory()) folders.push_back(entry.path().string());
        std::sort(folders.begin(), folders.end());
        return folders;
    };
    // Nothing is skipped, so every folder competes for the three watches.
    options.skipName = [](std::string_view) { return false; };
    options.onFoldersChanged = [](std::vector<std::string>) {};
    options.onFileChanged = [](std::string) {};
    options.onProblem = [&](std::string message) {
        std::lock_guard lock(mutex);
        problems.push_back(std::move(message));
    };
    options.maxWatches = 3;
    auto watcher = platform::FolderWatcher::start(options);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE((*watcher)->waitUntilWatching(std::chrono::seconds(10)));
    // Both branches expect exactly three watches.
    EXPECT_EQ((*watcher)->watchCount(), 3u);
    std::lock_guard lock(mutex);
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows) {
        // One recursive watch follows the whole tree there: no folder goes unwatched.
        EXPECT_TRUE(problems.empty());
        return;
    }
    // Exactly one message is expected, even though several folders went unwatched.
    EXPECT_EQ(problems, (std::vector<std::string>{"the tree follows only the first 3 folders of the project on disk: "
                                                  "the limit of folder watches is reached"}));
}

}  // namespace
}  // namespace ketril
