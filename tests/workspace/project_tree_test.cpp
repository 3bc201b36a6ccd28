#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>

#include "platform/process.hpp"
#include "shell/command_shell.hpp"
#include "platform/shell_dialect.hpp"
#include "tests/support/harness.hpp"
#include "workspace/project_tree.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::CapturedShellInput;
using testing::PageRecorder;
using testing::TempFolder;

void touch(const fs::path& path, const std::string& content = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// The names of a node's children, in order.
std::vector<std::string> childNames(const FileNode& node) {
    std::vector<std::string> names;
    for (const auto& child : node.children) names.push_back(child.name);
    return names;
}

const FileNode* childNamed(const FileNode& node, const std::string& name) {
    for (const auto& child : node.children)
        if (child.name == name) return &child;
    return nullptr;
}

// True when no node anywhere in the JSON form carries an empty "children" list.
bool noEmptyChildLists(const json& node) {
    if (!node.contains("name") || !node.contains("path") || !node.contains("isDir") || !node.contains("children"))
        return false;
    if (node["children"].is_null()) return true;
    if (node["children"].empty()) return false;
    for (const auto& child : node["children"])
        if (!noEmptyChildLists(child)) return false;
    return true;
}

TEST(ReadDir, ListsInByteOrderAndSkipsDotEntriesAndBuildAtEveryDepth) {
    TempFolder folder;
    const fs::path root = folder.path() / "app";
    for (const char* file : {"README.md", "pubspec.yaml", "build", "Build", "build.gradle", "builder", "_private",
                             "Zeta", "9lives", ".env", "lib/main.dart", "lib/build/x", "lib/.hidden/y", "android/app/b.kt"})
        touch(root / file);
    fs::create_directories(root / ".git" / "objects");
    fs::create_directories(root / "empty");

    auto tree = readDir(root.string());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->name, "app");
    EXPECT_TRUE(tree->isDir);
    // Windows folds letter case in names: there "Build" is the file "build", and skipped.
    std::vector<std::string> expected{"9lives", "Build", "README.md", "Zeta", "_private", "android",
                                      "build.gradle", "builder", "empty", "lib", "pubspec.yaml"};
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows) expected.erase(expected.begin() + 1);
    EXPECT_EQ(childNames(*tree), expected);
    const FileNode* lib = childNamed(*tree, "lib");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(childNames(*lib), std::vector<std::string>{"main.dart"});
    EXPECT_EQ(lib->path, (root / "lib").string());
    EXPECT_EQ(lib->children[0].path, (root / "lib" / "main.dart").string());
    EXPECT_FALSE(lib->children[0].isDir);

    json form = toJson(*tree);
    EXPECT_TRUE(noEmptyChildLists(form)) << form.dump(1);
    const size_t empty = std::find(expected.begin(), expected.end(), "empty") - expected.begin();
    EXPECT_TRUE(form["children"][empty]["children"].is_null());  // the empty folder
    EXPECT_EQ(form["children"][empty]["isDir"], true);
}

TEST(ReadDir, ListsARootWhoseOwnNameWouldBeSkipped) {
    TempFolder folder;
    for (const char* rootName : {".hidden", "build"}) {
        touch(folder.path() / rootName / "kept.txt");
        auto tree = readDir((folder.path() / rootName).string());
        ASSERT_TRUE(tree) << rootName;
        EXPECT_EQ(tree->name, rootName);
        EXPECT_EQ(childNames(*tree), std::vector<std::string>{"kept.txt"});
    }
}

TEST(ReadDir, KeepsTheRootPathAsGivenAndCleansThePathsBelowIt) {
    TempFolder folder;
    touch(folder.path() / "p" / "lib" / "a.dart");
    const std::string given = folder.path().string() + "//p/./";
    auto tree = readDir(given);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->path, given);
    EXPECT_EQ(tree->name, ".");  // the last element of the path as written
    ASSERT_EQ(tree->children.size(), 1u);
    EXPECT_EQ(tree->children[0].path, (folder.path() / "p" / "lib").string());
    EXPECT_EQ(tree->children[0].children[0].path, (folder.path() / "p" / "lib" / "a.dart").string());

    auto named = readDir(folder.path().string() + "/p/");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "p");
}

TEST(ReadDir, GivesNothingForAPathThatCannotBeReadAndAFileNodeForAFile) {
    TempFolder folder;
    EXPECT_FALSE(readDir((folder.path() / "missing").string()));
    EXPECT_FALSE(readDir(""));
    touch(folder.path() / "only.txt");
    auto file = readDir((folder.path() / "only.txt").string());
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isDir);
    EXPECT_TRUE(toJson(*file)["children"].is_null());
}

TEST(ReadDir, FollowsLinksAndLeavesOutLinksThatLeadNowhere) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    TempFolder folder;
    const fs::path root = folder.path() / "p";
    touch(folder.path() / "outside" / "shared.dart");
    touch(folder.path() / "target.txt");
    fs::create_directories(root);
    fs::create_directory_symlink(folder.path() / "outside", root / "linked_folder");
    fs::create_symlink(folder.path() / "target.txt", root / "linked_file");
    fs::create_symlink(folder.path() / "gone", root / "dangling");

    auto tree = readDir(root.string());
    ASSERT_TRUE(tree);
    EXPECT_EQ(childNames(*tree), (std::vector<std::string>{"linked_file", "linked_folder"}));
    EXPECT_FALSE(tree->children[0].isDir);
    EXPECT_TRUE(tree->children[1].isDir);
    EXPECT_EQ(childNames(tree->children[1]), std::vector<std::string>{"shared.dart"});
    EXPECT_EQ(tree->children[1].children[0].path, (root / "linked_folder" / "shared.dart").string());
}

TEST(ReadDir, StopsAtLinksThatLeadBackToAFolderAboveThem) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    TempFolder folder;
    const fs::path root = folder.path() / "p";
    touch(root / "lib" / "a.dart");
    fs::create_directory_symlink(root, root / "lib" / "to_root");
    fs::create_directory_symlink("..", root / "lib" / "up");
    fs::create_directory_symlink(".", root / "lib" / "self");
    // Two links that lead into each other: the cycle closes on the second visit.
    touch(root / "x" / "x.txt");
    touch(root / "y" / "y.txt");
    fs::create_directory_symlink(root / "y", root / "x" / "to_y");
    fs::create_directory_symlink(root / "x", root / "y" / "to_x");

    auto tree = readDir(root.string());
    ASSERT_TRUE(tree);
    const FileNode* lib = childNamed(*tree, "lib");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(childNames(*lib), (std::vector<std::string>{"a.dart", "self", "to_root", "up"}));
    for (const char* loop : {"self", "to_root", "up"}) {
        const FileNode* node = childNamed(*lib, loop);
        EXPECT_TRUE(node->isDir) << loop;
        EXPECT_TRUE(node->children.empty()) << loop;
        EXPECT_TRUE(toJson(*node)["children"].is_null()) << loop;
    }
    // x and y are listed where they are; their links to each other lead to folders
    // already listed, so both show without children.
    EXPECT_EQ(childNames(*childNamed(*tree, "y")), (std::vector<std::string>{"to_x", "y.txt"}));
    for (const char* parent : {"x", "y"}) {
        const FileNode* viaLink = childNamed(*childNamed(*tree, parent), parent == std::string("x") ? "to_y" : "to_x");
        ASSERT_NE(viaLink, nullptr) << parent;
        EXPECT_TRUE(viaLink->isDir);
        EXPECT_TRUE(viaLink->children.empty()) << parent;
    }
}

// Every node of the tree, counted.
std::size_t nodeCount(const FileNode& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += nodeCount(child);
    return count;
}

TEST(ReadDir, ListsEveryFolderOnceHoweverManyLinksLeadToIt) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    // Each level links twice to the next: followed blindly, that is 2^24 paths.
    TempFolder folder;
    const fs::path root = folder.path() / "p";
    constexpr int kLevels = 24;
    for (int level = 0; level < kLevels; ++level) {
        const fs::path here = root / ("d" + std::to_string(level));
        touch(here / "f.txt");
        if (level + 1 < kLevels) {
            fs::create_directory_symlink("../d" + std::to_string(level + 1), here / "a");
            fs::create_directory_symlink("../d" + std::to_string(level + 1), here / "b");
        }
    }
    auto tree = readDir(root.string());
    ASSERT_TRUE(tree);
    // The root, and per level the folder, its file and its two links.
    EXPECT_EQ(nodeCount(*tree), 1u + kLevels * 2 + (kLevels - 1) * 2);
    const FileNode* d0 = childNamed(*tree, "d0");
    EXPECT_EQ(childNames(*d0), (std::vector<std::string>{"a", "b", "f.txt"}));
    EXPECT_TRUE(d0->children[0].children.empty());
}

TEST(ReadDir, StopsAtItsLimitsWithANoteAndListsTheProjectsOwnFoldersFirst) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    TempFolder folder;
    const fs::path root = folder.path() / "p";
    // A link to the whole file system comes first in byte order, yet the project's own
    // files are all listed before the walk runs out of entries there.
    touch(root / "lib" / "main.dart");
    touch(root / "z" / "deep" / "last.dart");
    fs::create_directory_symlink("/", root / "a_root");
    auto tree = readDir(root.string(), {.maxEntries = 300});
    ASSERT_TRUE(tree);
    EXPECT_EQ(childNames(*tree), (std::vector<std::string>{"a_root", "lib", "z"}));
    EXPECT_EQ(childNames(*childNamed(*childNamed(*tree, "z"), "deep")), std::vector<std::string>{"last.dart"});
    EXPECT_EQ(nodeCount(*tree), 1u + 300u + 1u);  // the root, the limit, the note
    const std::string note = "… listing stopped: more than 300 entries";
    std::function<int(const FileNode&)> notes = [&](const FileNode& node) {
        int found = node.name == note && !node.isDir && node.children.empty();
        for (const auto& child : node.children) found += notes(child);
        return found;
    };
    EXPECT_EQ(notes(*tree), 1);
    EXPECT_EQ(notes(*childNamed(*tree, "a_root")), 1);

    // Depth: the folder at the limit holds only the note.
    fs::path deep = folder.path() / "deep";
    for (int level = 0; level < 5; ++level) deep /= "d";
    touch(deep / "x.txt");
    auto shallow = readDir((folder.path() / "deep").string(), {.maxDepth = 3});
    ASSERT_TRUE(shallow);
    const FileNode* stop = &shallow->children.at(0).children.at(0).children.at(0);
    EXPECT_EQ(childNames(*stop), std::vector<std::string>{"… listing stopped: deeper than 3 folders"});
    EXPECT_EQ(stop->children[0].path, stop->path + "/… listing stopped: deeper than 3 folders");
}

// True when some node of the JSON form carries the key "unread".
bool anyUnreadKey(const json& node) {
    if (node.contains("unread")) return true;
    if (node["children"].is_array())
        for (const auto& child : node["children"])
            if (anyUnreadKey(child)) return true;
    return false;
}

TEST(ReadDirToDepth, ReadsTheLevelsAskedAndLeavesDeeperAndLinkedFoldersUnread) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    TempFolder folder;
    const fs::path root = folder.path() / "p";
    touch(root / "lib" / "main.dart");
    touch(root / "lib" / "src" / "deep.dart");
    fs::create_directories(root / "empty");
    touch(folder.path() / "outside" / "x.txt");
    fs::create_directory_symlink(folder.path() / "outside", root / "out");
    fs::create_directory_symlink("/", root / "whole");

    // The folders each depth leaves unread; every other folder is read (an empty one
    // has no children and no mark).
    const std::pair<std::size_t, std::vector<std::string>> cases[] = {
        {0, {"p"}},
        {1, {"empty", "lib", "out", "whole"}},
        {2, {"out", "src", "whole"}},
        {5, {"out", "whole"}},
    };
    for (const auto& [depth, expected] : cases) {
        auto tree = readDirToDepth(root.string(), depth);
        ASSERT_TRUE(tree) << depth;
        std::vector<std::string> unread;
        std::function<void(const FileNode&)> collect = [&](const FileNode& node) {
            if (node.unread) {
                unread.push_back(node.name);
                EXPECT_TRUE(node.isDir && node.children.empty()) << node.path;
            }
            for (const auto& child : node.children) collect(child);
        };
        collect(*tree);
        std::sort(unread.begin(), unread.end());
        EXPECT_EQ(unread, expected) << "depth " << depth;
        if (depth > 0) {
            EXPECT_EQ(childNames(*tree), (std::vector<std::string>{"empty", "lib", "out", "whole"}));
        }
    }

    // In the JSON form the mark is a key of its own; an empty folder stays as before.
    json shallow = toJson(*readDirToDepth(root.string(), 2));
    EXPECT_EQ(shallow["children"][3], json::parse(R"({"name":"whole","path":")" + (root / "whole").string() +
                                                  R"(","isDir":true,"children":null,"unread":true})"));
    EXPECT_FALSE(shallow["children"][0].contains("unread"));
    EXPECT_TRUE(shallow["children"][0]["children"].is_null());
    // The link to "/" costs one entry: the whole reply stays small.
    EXPECT_LT(shallow.dump().size(), 2000u);
    // The whole tree carries no mark at all (bounded here, so as not to list all of "/").
    EXPECT_FALSE(anyUnreadKey(toJson(*readDir(root.string(), {.maxEntries = 50}))));

    // The entry bound still stops a bounded walk with its note.
    auto bounded = readDirToDepth(root.string(), 2, {.maxEntries = 2});
    ASSERT_TRUE(bounded);
    EXPECT_EQ(childNames(*bounded), (std::vector<std::string>{"empty", "lib"}));
    EXPECT_EQ(childNames(bounded->children[1]),
              (std::vector<std::string>{"… listing stopped: more than 2 entries"}));
}

// Opening and refreshing a folder, with the shell's input read back from a pipe.
class ProjectFolderTest : public ::testing::Test {
protected:
    ProjectFolderTest() { app.setCtx(page.ctx); }

    TempFolder folder;
    PageRecorder page;
    App app;
};

TEST_F(ProjectFolderTest, OpeningAFolderMovesTheProjectTheShellAndTheWorkingFolderThere) {
    CapturedShellInput shell{app};
    const fs::path project = folder.path() / "it's a project";
    touch(project / "pubspec.yaml");
    page.dialogs.answer(project.string());

    auto tree = OpenFolder(app);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->path, project.string());
    EXPECT_EQ(childNames(*tree), std::vector<std::string>{"pubspec.yaml"});
    EXPECT_EQ(page.dialogs.titlesAsked(), std::vector<std::string>{"Open Project Folder"});
    EXPECT_EQ(app.projectPath(), project.string());
    EXPECT_EQ(app.workingFolder(), project.string());
    const platform::ShellDialect& dialect = platform::hostShellDialect();
    EXPECT_EQ(shell.readLines(1),
              (std::vector<std::string>{dialect.directoryChange(project.string()) + " && " + dialect.printCurrentDirectory()}));
}

TEST_F(ProjectFolderTest, CancellingTheDialogChangesNothing) {
    CapturedShellInput shell{app};
    app.setProjectPath("/earlier");
    const std::string before = app.workingFolder();
    EXPECT_FALSE(OpenFolder(app));  // no answer scripted: the user cancels
    EXPECT_EQ(app.projectPath(), "/earlier");
    EXPECT_EQ(app.workingFolder(), before);
    EXPECT_EQ(shell.readFor(100ms), "");
}

TEST_F(ProjectFolderTest, OpeningWithoutAShellStillOpensTheProject) {
    touch(folder.path() / "p" / "main.dart");
    page.dialogs.answer((folder.path() / "p").string());
    auto tree = OpenFolder(app);
    ASSERT_TRUE(tree);
    EXPECT_EQ(app.projectPath(), (folder.path() / "p").string());
    EXPECT_EQ(app.workingFolder(), (folder.path() / "p").string());
}

TEST_F(ProjectFolderTest, AFolderGoneAfterTheChoiceIsStoredButListsAsNothing) {
    CapturedShellInput shell{app};
    const std::string gone = (folder.path() / "gone").string();
    page.dialogs.answer(gone);
    const std::string before = app.workingFolder();
    EXPECT_FALSE(OpenFolder(app));
    EXPECT_EQ(app.projectPath(), gone);
    EXPECT_EQ(app.workingFolder(), before);
    EXPECT_EQ(shell.readLines(1).size(), 1u);
}

TEST_F(ProjectFolderTest, RefreshingResolvesThePathAndChangesNoState) {
    CapturedShellInput shell{app};
    touch(folder.path() / "a" / "one.txt");
    touch(folder.path() / "b" / "two.txt");

    // No project: the working folder.
    app.setWorkingFolder((folder.path() / "a").string());
    auto tree = RefreshFolder(app, "");
    ASSERT_TRUE(tree);
    EXPECT_EQ(childNames(*tree), std::vector<std::string>{"one.txt"});

    // A project, and a blank argument: the project.
    app.setProjectPath((folder.path() / "b").string());
    tree = RefreshFolder(app, " \t");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->path, (folder.path() / "b").string());

    // A given path wins, and one that does not exist lists as nothing.
    tree = RefreshFolder(app, (folder.path() / "a").string());
    ASSERT_TRUE(tree);
    EXPECT_EQ(childNames(*tree), std::vector<std::string>{"one.txt"});
    EXPECT_FALSE(RefreshFolder(app, (folder.path() / "missing").string()));

    EXPECT_EQ(app.projectPath(), (folder.path() / "b").string());
    EXPECT_EQ(app.workingFolder(), (folder.path() / "a").string());
    EXPECT_EQ(shell.readFor(100ms), "");
}

// The lines that opening a folder writes, run by the real shell: it must arrive in the
// folder and say so, whatever characters the folder's name holds.
TEST(ProjectFolderRealShell, TheShellFollowsIntoTheOpenedFolderAndPrintsIt) {
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    app.shell().start();
    ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n")) << page.terminalText();

    TempFolder folder;
    const fs::path project = folder.path() / "it's $HOME & more";
    fs::create_directories(project);
    page.dialogs.answer(project.string());
    EXPECT_TRUE(OpenFolder(app));
    EXPECT_TRUE(page.waitForTerminal("Current Directory: " + project.string() + "\r\n")) << page.terminalText();
}

}  // namespace
}  // namespace ketril
