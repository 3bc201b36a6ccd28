/*
 * Checks the project listing functions against one fixture project holding ordinary files, skipped
 * names, a link to a folder outside, a link back up to the root and a link to nothing. ListFolder
 * gives one level of nodes whose names, skips and order must match what readDir gives for the same
 * level. ListProjectFiles walks the whole tree into relative paths, following a link to a folder
 * once and stopping at a count limit. Failures carry the failing system call, the path and the
 * system's reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/harness.hpp"
#include "workspace/project_files.hpp"
#include "workspace/project_tree.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void touch(const fs::path& path, const std::string& content = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

std::vector<std::string> names(const std::vector<FileNode>& nodes) {
    std::vector<std::string> result;
    for (const auto& node : nodes) result.push_back(node.name + (node.isDir ? "/" : ""));
    return result;
}

// A project with every kind of entry the tree's rules treat differently.
class ProjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
        // The root holds a file named build and lib holds a folder named build; both are left out
        // of the listings, so the skip goes by name whatever the kind.
        for (const char* file : {"pubspec.yaml", "Zeta.md", "build", "lib/main.dart", "lib/src/a.dart",
                                 "lib/build/gen.dart", "lib/.cache/x", ".git/HEAD", "test/b_test.dart"})
            touch(root / file);
        touch(outside / "shared.dart");
        fs::create_directory_symlink(outside, root / "linked");
        fs::create_directory_symlink(root, root / "lib" / "loop");  // leads back up
        // Points at a path that is never made, and is left out of every listing.
        fs::create_symlink(folder.path() / "gone", root / "dangling");
    }

    TempFolder folder;
    // root and outside are built from folder, which works only because folder is declared before
    // them.
    fs::path root = folder.path() / "app";
    fs::path outside = folder.path() / "outside";
};

TEST_F(ProjectFilesTest, ListFolderGivesOneLevelWithTheTreesSkipsOrderAndLinks) {
    auto top = ListFolder(root.string());
    ASSERT_TRUE(top) << top.error().message;
    // The order is by byte value, so "Zeta.md" comes before "lib/"; folders and files are not
    // grouped apart.
    EXPECT_EQ(names(*top), (std::vector<std::string>{"Zeta.md", "lib/", "linked/", "pubspec.yaml", "test/"}));
    for (const auto& node : *top) {
        EXPECT_EQ(node.path, (root / node.name).string());
        EXPECT_TRUE(node.children.empty());
    }
    auto lib = ListFolder((root / "lib").string() + "/");
    ASSERT_TRUE(lib);
    EXPECT_EQ(names(*lib), (std::vector<std::string>{"loop/", "main.dart", "src/"}));
    // The trailing slash on the requested path does not show up doubled in the node's path.
    EXPECT_EQ((*lib)[1].path, (root / "lib" / "main.dart").string());

    // The tree walk shows the same level the same way.
    auto tree = readDir(root.string());
    ASSERT_TRUE(tree);
    EXPECT_EQ(names(tree->children), names(*top));

    // A folder past the bound gives its first entries and a note where it stopped.
    auto bounded = ListFolder(root.string(), 2);
    ASSERT_TRUE(bounded);
    // Two entries, then one more node that is no folder and carries the note.
    EXPECT_EQ(names(*bounded), (std::vector<std::string>{"Zeta.md", "lib/", "… listing stopped: more than 2 entries"}));
    EXPECT_FALSE(bounded->back().isDir);
}

TEST_F(ProjectFilesTest, ListFolderFailsWithTheFileSystemsMessage) {
    auto missing = ListFolder((root / "nope").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "opendir " + (root / "nope").string() + ": No such file or directory");
    auto file = ListFolder((root / "pubspec.yaml").string());
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find("Not a directory"), std::string::npos);
}

TEST_F(ProjectFilesTest, ListProjectFilesGivesRelativePathsOnceThroughLinks) {
    auto list = ListProjectFiles(root.string());
    EXPECT_FALSE(list.truncated);
    // The loop back to the root is not walked again; the linked folder is walked once,
    // after the project's own folders, as the tree lists it.
    EXPECT_EQ(list.files, (std::vector<std::string>{"Zeta.md", "lib/main.dart", "lib/src/a.dart", "pubspec.yaml",
                                                    "test/b_test.dart", "linked/shared.dart"}));
}

TEST_F(ProjectFilesTest, ListProjectFilesStopsAtItsLimitAndSaysSo) {
    auto list = ListProjectFiles(root.string(), 3);
    EXPECT_TRUE(list.truncated);
    EXPECT_EQ(list.files, (std::vector<std::string>{"Zeta.md", "lib/main.dart", "lib/src/a.dart"}));
    // A limit equal to the six files there is not counted as cut short.
    auto exact = ListProjectFiles(root.string(), 6);
    EXPECT_FALSE(exact.truncated);
    EXPECT_EQ(exact.files.size(), 6u);
}

}  // namespace
}  // namespace ketril
