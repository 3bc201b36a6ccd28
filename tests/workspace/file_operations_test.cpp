/*
 * Checks the workspace's file operations (creating, deleting, renaming, reading, saving, and
 * showing a folder in the file manager) against real files in a temporary folder made fresh for
 * each test. Small helpers write and read raw bytes, read a file's permission bits and the process
 * umask, and list a folder's names, so each test can check bytes, modes and leftovers directly.
 * Failures are compared word for word against messages of the form "<call> <path>: <system
 * reason>", and tests whose outcome depends on permissions are skipped when run as the superuser.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/harness.hpp"
#include "workspace/file_operations.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Creates the parent folders first and writes in binary mode, so the bytes land exactly as given.
void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so results compare directly with octal modes such as 0644.
mode_t modeOf(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The umask can only be read by setting it, so this sets 022, puts the old mask back at once and
// returns it.
mode_t currentUmask() {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The names in a folder, dot-names included, so that a leftover temporary file shows.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileOperationsTest : public ::testing::Test {
protected:
    std::string at(const std::string& relative) const { return (folder.path() / relative).string(); }
    TempFolder folder;
};

TEST_F(FileOperationsTest, CreatesFilesAndFoldersWhereTheJoinedNameLeads) {
    ASSERT_TRUE(CreateNewFolder(at("p"), "lib/src/widgets"));
    EXPECT_TRUE(fs::is_directory(at("p/lib/src/widgets")));
    // Intermediate folders get 0755 less the umask: with umask 022 that is 0755, with 077 it is
    // 0700.
    EXPECT_EQ(modeOf(at("p/lib/src")), 0755 & ~currentUmask());

    ASSERT_TRUE(CreateNewFile(at("p/lib"), "main.dart"));
    EXPECT_TRUE(fs::is_regular_file(at("p/lib/main.dart")));
    EXPECT_EQ(fs::file_size(at("p/lib/main.dart")), 0u);
    // A new file gets 0666 less the umask, 0644 under umask 022.
    EXPECT_EQ(modeOf(at("p/lib/main.dart")), 0666 & ~currentUmask());

    // Separators reach into sub-folders, ".." out of the folder.
    ASSERT_TRUE(CreateNewFile(at("p/lib"), "src/widgets/button.dart"));
    EXPECT_TRUE(fs::exists(at("p/lib/src/widgets/button.dart")));
    ASSERT_TRUE(CreateNewFile(at("p/lib"), "../notes.txt"));
    EXPECT_TRUE(fs::exists(at("p/notes.txt")));

    // An existing folder is no error and keeps what it holds.
    ASSERT_TRUE(CreateNewFolder(at("p"), "lib"));
    EXPECT_TRUE(fs::exists(at("p/lib/main.dart")));
}

TEST_F(FileOperationsTest, CreationFailsWithTheFileSystemsMessageAndNeverEmptiesAFile) {
    write(at("p/keep.txt"), "precious");
    struct Case {
        Result<void> outcome;
        std::string message;
    };
    // Each call runs while the array is built, all four before any check; the messages carry the
    // system's own error text.
    const Case cases[] = {
        {CreateNewFile(at("p"), "keep.txt"), "open " + at("p/keep.txt") + ": File exists"},
        {CreateNewFile(at("p"), "missing/x.txt"), "open " + at("p/missing/x.txt") + ": No such file or directory"},
        {CreateNewFolder(at("p"), "keep.txt"), "mkdir " + at("p/keep.txt") + ": Not a directory"},
        {CreateNewFolder(at("p"), "keep.txt/sub"), "mkdir " + at("p/keep.txt") + ": Not a directory"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome) << c.message;
        EXPECT_EQ(c.outcome.error().message, c.message);
    }
    // The existing file kept its bytes, and the failed calls left no folder or file behind beside
    // it.
    EXPECT_EQ(read(at("p/keep.txt")), "precious");
    EXPECT_EQ(entriesOf(at("p")), std::vector<std::string>{"keep.txt"});
}

TEST_F(FileOperationsTest, DeletesWholeFoldersAndLinksWithoutFollowingThem) {
    write(at("p/lib/src/a.dart"), "a");
    write(at("outside/kept.txt"), "kept");
    std::error_code error;  // the link exists already in the first round only
    fs::create_directory_symlink(at("outside"), at("p/link"));

    // However the path is spelt, the link goes and what it leads to stays.
    for (const char* spelling : {"p/link/", "p/link//", "p/link/.", "p/link/./", "p/link"}) {
        // From the second round on, the previous round removed the link, so it is made again; in
        // the first round this fails into error and the link from before the loop stands.
        fs::create_directory_symlink(at("outside"), at("p/link"), error);
        ASSERT_TRUE(DeleteItem(at(spelling))) << spelling;
        // symlink_status looks at the link itself, so this checks that the link is gone rather
        // than whether its target exists.
        EXPECT_FALSE(fs::exists(fs::symlink_status(at("p/link")))) << spelling;
        EXPECT_EQ(read(at("outside/kept.txt")), "kept") << spelling;
    }

    ASSERT_TRUE(DeleteItem(at("p/lib")));
    EXPECT_FALSE(fs::exists(at("p/lib")));
    // Nothing there, or nothing named: no error, nothing removed.
    EXPECT_TRUE(DeleteItem(at("p/lib")));
    EXPECT_TRUE(DeleteItem(""));
    EXPECT_TRUE(fs::exists(at("p")));
}

TEST_F(FileOperationsTest, DeletionFailsWithTheFileSystemsMessage) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    write(at("p/locked/a.txt"), "a");
    // Read and search but no write on the folder, so the entries inside it cannot be removed.
    fs::permissions(at("p/locked"), fs::perms::owner_read | fs::perms::owner_exec);
    auto outcome = DeleteItem(at("p/locked"));
    // Permissions are restored before any assertion, so the temporary folder can still be removed
    // even when the checks below fail.
    fs::permissions(at("p/locked"), fs::perms::owner_all);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "remove " + at("p/locked") + ": Permission denied");
}

TEST_F(FileOperationsTest, RenamesWithinTheFolderOrWhereTheNameLeads) {
    write(at("p/lib/a.dart"), "a");
    // The new name is taken relative to the item's own folder, so only the last part of the path
    // changes.
    ASSERT_TRUE(RenameItem(at("p/lib/a.dart"), "b.dart"));
    EXPECT_EQ(read(at("p/lib/b.dart")), "a");
    EXPECT_FALSE(fs::exists(at("p/lib/a.dart")));

    // A ".." in the new name moves the file up out of its folder.
    ASSERT_TRUE(RenameItem(at("p/lib/b.dart"), "../c.dart"));
    EXPECT_EQ(read(at("p/c.dart")), "a");
    ASSERT_TRUE(RenameItem(at("p/lib"), "source"));
    EXPECT_TRUE(fs::is_directory(at("p/source")));

    // Onto its own name: nothing changes, as with a plain rename.
    ASSERT_TRUE(RenameItem(at("p/c.dart"), "c.dart"));
    EXPECT_EQ(read(at("p/c.dart")), "a");
}

TEST_F(FileOperationsTest, RenamingNeverReplacesAnExistingEntry) {
    write(at("p/lib/a.dart"), "a");
    write(at("p/lib/b.dart"), "b");
    write(at("p/lib/full/x.txt"), "x");
    fs::create_directories(at("p/lib/empty"));
    struct Case {
        std::string from, newName, message;
    };
    // Onto an existing file, onto a non-empty folder, onto the folder that holds the item (an
    // empty name), and from a missing item; each message names both paths.
    const Case cases[] = {
        {at("p/lib/a.dart"), "b.dart", "rename " + at("p/lib/a.dart") + " " + at("p/lib/b.dart") + ": File exists"},
        {at("p/lib/empty"), "full", "rename " + at("p/lib/empty") + " " + at("p/lib/full") + ": File exists"},
        // An empty new name names the folder itself.
        {at("p/lib/a.dart"), "", "rename " + at("p/lib/a.dart") + " " + at("p/lib") + ": File exists"},
        {at("p/lib/gone.dart"), "new.dart",
         "rename " + at("p/lib/gone.dart") + " " + at("p/lib/new.dart") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        auto outcome = RenameItem(c.from, c.newName);
        ASSERT_FALSE(outcome) << c.message;
        EXPECT_EQ(outcome.error().message, c.message);
    }
    EXPECT_EQ(read(at("p/lib/a.dart")), "a");
    EXPECT_EQ(read(at("p/lib/b.dart")), "b");
    EXPECT_EQ(read(at("p/lib/full/x.txt")), "x");
    EXPECT_TRUE(fs::is_directory(at("p/lib/empty")));
}

TEST_F(FileOperationsTest, ReadsTheBytesUnchanged) {
    using namespace std::string_literals;
    // A byte-order mark, a CR LF line end, a tab and multi-byte UTF-8 sequences must all come back
    // unchanged.
    const std::string content = "\xef\xbb\xbfline one\r\nline two\n\tcaf\xc3\xa9 \xf0\x9f\x90\xa6\n"s;
    write(at("p/a.txt"), content);
    auto read = ReadFile(at("p/a.txt"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, content);

    // Text the editor could not hold unchanged is not opened, so a save cannot rewrite it.
    for (const std::string& bytes : {"caf\xe9 latin-1\n"s, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "text\0with a nul"s,
                                     "cut \xe2\x82"s, "overlong \xc0\xaf"s, "surrogate \xed\xa0\x80"s}) {
        // The same file is rewritten for each case; each must be refused with the same message
        // naming the path.
        write(at("p/b.bin"), bytes);
        auto refused = ReadFile(at("p/b.bin"));
        ASSERT_FALSE(refused) << bytes;
        EXPECT_EQ(refused.error().message,
                  at("p/b.bin") + " is not UTF-8 text; it was not opened so that saving cannot change its bytes");
    }

    // Up to 32 MiB opens; one byte more is refused after reading no more than that, so a
    // huge sparse file costs neither time nor memory.
    write(at("p/limit.txt"), std::string(std::size_t{32} << 20, 'x'));
    // 32 << 20 is 33,554,432 bytes, exactly the limit, which still opens in full.
    auto atLimit = ReadFile(at("p/limit.txt"));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), std::size_t{32} << 20);
    // One byte past the limit and 64 << 30 bytes, 64 GiB, both made sparse by resize_file; each is
    // refused on size alone.
    for (std::uintmax_t size : {(std::uintmax_t{32} << 20) + 1, std::uintmax_t{64} << 30}) {
        write(at("p/big.txt"), "x");
        fs::resize_file(at("p/big.txt"), size);
        auto big = ReadFile(at("p/big.txt"));
        ASSERT_FALSE(big) << size;
        EXPECT_EQ(big.error().message, at("p/big.txt") + " is larger than 32 MiB and cannot be opened in the editor");
    }

    auto folder = ReadFile(at("p"));
    ASSERT_FALSE(folder);
    // Opening a folder succeeds, so the failure comes from the read, while a missing file fails at
    // open; the message names whichever step failed.
    EXPECT_EQ(folder.error().message, "read " + at("p") + ": Is a directory");
    auto missing = ReadFile(at("p/none.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open " + at("p/none.txt") + ": No such file or directory");
}

TEST_F(FileOperationsTest, TheEditorGetsTextOrWhatKindOfFileItIs) {
    using namespace std::string_literals;
    // The NUL lands at offset 8192, one byte past the 8 KiB that are probed, so this file still
    // counts as text; the 8191-byte case puts its NUL at offset 8191, inside the probe.
    const std::string lateNul = std::string(8192, 'x') + "\0tail"s;
    struct Case {
        std::string bytes;
        EditorFileKind kind;
        std::string text;
    };
    const Case cases[] = {
        {"\xef\xbb\xbfline\r\ncaf\xc3\xa9 \xf0\x9f\x90\xa6\n"s, EditorFileKind::Text, "\xef\xbb\xbfline\r\ncaf\xc3\xa9 \xf0\x9f\x90\xa6\n"s},
        {""s, EditorFileKind::Text, ""s},
        // Each byte shows as its Latin-1 character; the page gets it read-only.
        {"caf\xe9 \xa9 2024\n"s, EditorFileKind::NotUtf8, "caf\xc3\xa9 \xc2\xa9 2024\n"s},
        {"cut \xe2\x82"s, EditorFileKind::NotUtf8, "cut \xc3\xa2\xc2\x82"s},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, EditorFileKind::Binary, ""s},
        {"text\0with a nul"s, EditorFileKind::Binary, ""s},
        // Only the first 8 KiB are looked at for NUL bytes.
        {std::string(8191, 'x') + "\0"s, EditorFileKind::Binary, ""s},
        {lateNul, EditorFileKind::Text, lateNul},
    };
    for (const auto& c : cases) {
        write(at("p/f"), c.bytes);
        auto file = ReadFileForEditor(at("p/f"));
        ASSERT_TRUE(file) << c.bytes;
        EXPECT_EQ(file->kind, c.kind) << c.bytes;
        EXPECT_EQ(file->text, c.text) << c.bytes;
        // size is the file's byte count, not the length of the converted text: the 12-byte Latin-1
        // case gives 14 bytes of text, one more per high byte.
        EXPECT_EQ(file->size, c.bytes.size()) << c.bytes;
    }

    write(at("p/big.bin"), "x");
    fs::resize_file(at("p/big.bin"), (std::uintmax_t{32} << 20) + 1);
    // The size limit is applied before the kind, so content past 32 MiB that would count as binary
    // is refused rather than reported as Binary.
    auto big = ReadFileForEditor(at("p/big.bin"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, at("p/big.bin") + " is larger than 32 MiB and cannot be opened in the editor");
    auto missing = ReadFileForEditor(at("p/none.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open " + at("p/none.txt") + ": No such file or directory");
}

TEST_F(FileOperationsTest, SavingReplacesTheContentAndKeepsThePermissions) {
    write(at("p/run.sh"), "old and longer than the new content");
    fs::permissions(at("p/run.sh"), fs::perms(0750));
    // The new content is shorter than the old, so a leftover tail would show in the read below;
    // the 0750 mode must survive the save.
    ASSERT_TRUE(SaveFile(at("p/run.sh"), "new\r\n"));
    EXPECT_EQ(read(at("p/run.sh")), "new\r\n");
    EXPECT_EQ(modeOf(at("p/run.sh")), 0750);

    ASSERT_TRUE(SaveFile(at("p/fresh.dart"), "void main() {}\n"));
    EXPECT_EQ(read(at("p/fresh.dart")), "void main() {}\n");
    // A file the save creates gets 0644 less the umask, not the 0666 that CreateNewFile uses.
    EXPECT_EQ(modeOf(at("p/fresh.dart")), 0644 & ~currentUmask());

    ASSERT_TRUE(SaveFile(at("p/fresh.dart"), ""));
    EXPECT_EQ(read(at("p/fresh.dart")), "");
    // No temporary file is left beside the saved ones.
    EXPECT_EQ(entriesOf(at("p")), (std::vector<std::string>{"fresh.dart", "run.sh"}));
}

TEST_F(FileOperationsTest, SavingThroughALinkWritesTheFileItLeadsTo) {
    write(at("real/config.yaml"), "old");
    fs::create_directories(at("p"));
    fs::create_symlink("../real/config.yaml", at("p/config.yaml"));
    ASSERT_TRUE(SaveFile(at("p/config.yaml"), "new"));
    // The link itself stays a link and its target holds the new bytes; neither folder keeps a
    // temporary file.
    EXPECT_TRUE(fs::is_symlink(at("p/config.yaml")));
    EXPECT_EQ(read(at("real/config.yaml")), "new");
    EXPECT_EQ(entriesOf(at("real")), std::vector<std::string>{"config.yaml"});
    EXPECT_EQ(entriesOf(at("p")), std::vector<std::string>{"config.yaml"});
}

TEST_F(FileOperationsTest, SavingWithAnEmptyPathWritesNothing) {
    const fs::path saved = fs::current_path();
    // Working inside the empty temporary folder makes any file written under a relative name show
    // up in the emptiness check.
    fs::current_path(folder.path());
    EXPECT_TRUE(SaveFile("", "content"));
    EXPECT_TRUE(fs::is_empty(folder.path()));
    fs::current_path(saved);
}

TEST_F(FileOperationsTest, AFailedSaveLeavesTheOldContentWhole) {
    write(at("p/lib/main.dart"), "the old content");
    fs::create_directories(at("p/lib/folder"));
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {at("p/missing/a.dart"), "open " + at("p/missing/a.dart") + ": No such file or directory"},
        {at("p/lib/folder"), "open " + at("p/lib/folder") + ": Is a directory"},
    };
    for (const auto& c : cases) {
        auto outcome = SaveFile(c.path, "x");
        ASSERT_FALSE(outcome) << c.path;
        EXPECT_EQ(outcome.error().message, c.message);
    }

    // A write that the system cuts short (here by a file size limit, as a full disk would)
    // fails without touching the file.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ was ignored just before, so a write past RLIMIT_FSIZE fails with EFBIG instead of
    // ending the process; the 4096-byte limit is far below the 100000 bytes saved.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto outcome = SaveFile(at("p/lib/main.dart"), std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Both the limit and the signal action are back to their old values before any assertion can
    // end the test.
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "write " + at("p/lib/main.dart") + ": File too large");
    // The old content is whole, and the listing shows no partial temporary file left beside it.
    EXPECT_EQ(read(at("p/lib/main.dart")), "the old content");
    EXPECT_EQ(entriesOf(at("p/lib")), (std::vector<std::string>{"folder", "main.dart"}));
}

TEST_F(FileOperationsTest, AFileTheUserMayNotWriteIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    write(at("p/locked.txt"), "old");
    fs::permissions(at("p/locked.txt"), fs::perms::owner_read);
    auto outcome = SaveFile(at("p/locked.txt"), "new");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "open " + at("p/locked.txt") + ": Permission denied");
    EXPECT_EQ(read(at("p/locked.txt")), "old");
}

TEST_F(FileOperationsTest, ShowsTheResolvedFolderInTheFileManager) {
    // A stand-in file manager that records the folder it was asked to show.
    write(at("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/shown\"\n");
    // The script must be executable to be found on the search path; it writes its first argument
    // into a file named shown beside itself.
    fs::permissions(at("bin/xdg-open"), fs::perms(0755));
    testing::SearchPathOverride path(at("bin") + ":/usr/bin:/bin");
    App app;

    OpenProjectDirectory(app, at("p"));
    // eventually repeats the check, so the script may write its file after OpenProjectDirectory
    // has returned.
    EXPECT_TRUE(testing::eventually([&] { return read(at("bin/shown")) == at("p"); })) << read(at("bin/shown"));

    fs::remove(at("bin/shown"));
    app.setProjectPath(at("project"));
    // A blank path makes the call show the app's project path set above.
    OpenProjectDirectory(app, " ");
    EXPECT_TRUE(testing::eventually([&] { return read(at("bin/shown")) == at("project"); })) << read(at("bin/shown"));
}

}  // namespace
}  // namespace ketril
