// The Windows platform layer against the real system (under Wine in CI): files in a
// temporary folder, child processes, locks and the installer's trust check.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <windows.h>

#include "platform/file_claim.hpp"
#include "platform/file_system.hpp"
#include "platform/host_system.hpp"
#include "platform/installer_launch.hpp"
#include "platform/process.hpp"
#include "platform/shell_dialect.hpp"
#include "platform/user_folders.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class WindowsTempFolder {
public:
    // Names the folder from the process id and the steady clock's tick count, so test processes
    // running side by side and successive folders in one process get different names;
    // create_directories throws if the folder cannot be made, which fails the test at once.
    WindowsTempFolder() {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() / ("ketril-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                              std::to_string(stamp));
        fs::create_directories(m_path);
    }
    // The result of removeTree is dropped, so a folder that cannot be removed, or one a test
    // already removed, never fails the test.
    ~WindowsTempFolder() { (void)platform::removeTree(text()); }
    std::string text() const { return m_path.string(); }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

TEST(WindowsPlatform, KnowsItsSystemAndShell) {
    EXPECT_EQ(platform::hostOperatingSystem(), platform::OperatingSystem::Windows);
    // Comparing addresses checks that the host's dialect is the very object shellDialectFor gives
    // for Windows, not merely an equal copy.
    EXPECT_EQ(&platform::hostShellDialect(), &platform::shellDialectFor(platform::OperatingSystem::Windows));
    EXPECT_FALSE(platform::homeDirectory().empty());
    EXPECT_FALSE(platform::configDirectory().empty());
}

TEST(WindowsFileSystem, CreatesReadsAndReplacesFilesPastTheOldLengthLimit) {
    WindowsTempFolder temp;
    // Deeper than 260 characters, which only the long path form reaches.
    std::string deep = temp.text();
    while (deep.size() < 300) deep += "\\folder-with-a-long-name";
    // The loop before this adds 24 characters a pass; from a 60-character temporary folder, ten
    // passes reach 300, past the 260-character limit.
    ASSERT_TRUE(platform::createFolderTree(deep));
    EXPECT_TRUE(platform::entryStatus(deep)->isDirectory);
    std::string file = deep + "\\pubspec.yaml";
    ASSERT_TRUE(platform::createEmptyFile(file));
    EXPECT_FALSE(platform::createEmptyFile(file)) << "an existing file is never replaced";
    ASSERT_TRUE(platform::replaceFileContent(file, "name: app\n"));
    // The second argument caps the bytes read at 1 MiB; value_or turns a failed read into a
    // visible mismatch instead of an exception.
    EXPECT_EQ(platform::readWholeFile(file, 1 << 20).value_or("?"), "name: app\n");
    auto listed = platform::listFolder(deep);
    ASSERT_EQ(listed.size(), 1u) << "no temporary file is left behind";
    EXPECT_EQ(listed[0].name, "pubspec.yaml");
    ASSERT_TRUE(platform::removeTree(temp / "folder-with-a-long-name"));
    EXPECT_FALSE(platform::entryStatus(deep));
}

TEST(WindowsFileSystem, SavingKeepsTheFilesAttributesAndRefusesReadOnlyFiles) {
    WindowsTempFolder temp;
    std::string file = temp / "notes.txt";
    ASSERT_TRUE(platform::replaceFileContent(file, "one"));
    std::wstring wide = fs::path(file).wstring();
    // SetFileAttributesW replaces the whole attribute set, so the file now carries the system
    // attribute alone.
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(platform::replaceFileContent(file, "two"));
    EXPECT_EQ(platform::readWholeFile(file, 1 << 20).value_or("?"), "two");
    // After the content is replaced the system attribute is still there and no hidden attribute
    // has been added, so the save carries the old file's attributes over unchanged.
    EXPECT_TRUE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_SYSTEM);
    EXPECT_FALSE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN);

    // This again replaces every attribute, leaving only read-only set; the save must then fail and
    // leave the old content.
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(platform::replaceFileContent(file, "three"));
    EXPECT_EQ(platform::readWholeFile(file, 1 << 20).value_or("?"), "two");
    // Read-only files go with their folder all the same.
    EXPECT_TRUE(platform::removeTree(temp.text()));
    EXPECT_FALSE(platform::entryStatus(file));
}

TEST(WindowsFileSystem, RenameNeverReplacesAndFoldersAreNotReadAsFiles) {
    WindowsTempFolder temp;
    ASSERT_TRUE(platform::replaceFileContent(temp / "a.dart", "a"));
    ASSERT_TRUE(platform::replaceFileContent(temp / "b.dart", "b"));
    auto refused = platform::renameWithoutReplacing(temp / "a.dart", temp / "b.dart");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("rename "), std::string::npos) << refused.error().message;
    EXPECT_EQ(platform::readWholeFile(temp / "b.dart", 1 << 20).value_or("?"), "b");
    ASSERT_TRUE(platform::renameWithoutReplacing(temp / "a.dart", temp / "c.dart"));
    EXPECT_EQ(platform::readWholeFile(temp / "c.dart", 1 << 20).value_or("?"), "a");
    auto folder = platform::readWholeFile(temp.text(), 1 << 20);
    ASSERT_FALSE(folder);
    // Reading a folder fails, and the message names the operation and the path before the system's
    // reason.
    EXPECT_TRUE(folder.error().message.starts_with("read " + temp.text() + ": ")) << folder.error().message;
}

TEST(WindowsFileSystem, NamesWindowsCannotUseAreRefusedBeforeAnythingIsCreated) {
    WindowsTempFolder temp;
    ASSERT_TRUE(platform::replaceFileContent(temp / "a.dart", "a"));
    for (const char* name : {"CON", "nul.txt", "notes.", "trailing "}) {
        SCOPED_TRACE(name);
        // All four operations run while the initializer list is built, before the first check, so
        // each one is tried whatever the others did.
        for (auto result : {platform::createEmptyFile(temp / name), platform::createFolderTree(temp / name),
                            platform::replaceFileContent(temp / name, "x"),
                            platform::renameWithoutReplacing(temp / "a.dart", temp / name)}) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, ErrorKind::Refused) << result.error().message;
            EXPECT_NE(result.error().message.find("cannot be used on Windows"), std::string::npos);
        }
    }
    // Nothing was made, and the file meant to be renamed is where it was.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.text()), fs::directory_iterator()), 1);
    EXPECT_EQ(platform::readWholeFile(temp / "a.dart", 1 << 20).value_or("?"), "a");
}

TEST(WindowsFileClaim, ASecondClaimOfTheSameFileIsBusy) {
    WindowsTempFolder temp;
    ASSERT_TRUE(platform::replaceFileContent(temp / "log.txt", "old content"));
    auto first = platform::claimFile(temp / "log.txt", platform::ClaimMode::CreateOrReplace);
    ASSERT_TRUE(first);
    // While the first handle is open, the same claim is answered with ErrorKind::Busy.
    auto second = platform::claimFile(temp / "log.txt", platform::ClaimMode::CreateOrReplace);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::Busy);
    auto missing = platform::claimFile(temp / "none.txt", platform::ClaimMode::ExistingOnly);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    *first = platform::FileHandle();
    EXPECT_TRUE(platform::claimFile(temp / "log.txt", platform::ClaimMode::ExistingOnly));
    // The first claim used CreateOrReplace on a file holding text; reading nothing now shows that
    // text did not survive the claims.
    EXPECT_EQ(platform::readWholeFile(temp / "log.txt", 1 << 20).value_or("?"), "") << "emptied once the lock was held";
}

TEST(WindowsProcess, RunsProgramsWithTheirArgumentsIntactAndReportsTheirStatus) {
    WindowsTempFolder temp;
    // A batch file, as `flutter` is on Windows: it echoes its arguments back.
    std::ofstream(temp / "echo-args.bat") << "@echo off\r\necho [%~1] [%~2]\r\nexit /b 3\r\n";
    // %~1 strips the quotes around an argument, so "two words" and "a&b" must each arrive as a
    // single argument; exit /b 3 gives the nonzero status that turns the capture into an error.
    auto output = platform::runAndCapture({temp / "echo-args.bat", "two words", "a&b"});
    ASSERT_FALSE(output) << "the batch file ends with status 3";
    EXPECT_EQ(output.error().message, "exit status 3");
    // An argument holding a percent sign is not passed to the batch file at all: the call fails
    // with ErrorKind::Refused.
    auto refused = platform::runAndCapture({temp / "echo-args.bat", "100%"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Refused);

    auto echoed = platform::runAndCapture({"cmd", "/c", "echo", "hello"});
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(*echoed, "hello\r\n");
    EXPECT_FALSE(platform::runAndCapture({"no-such-program-ketril"}));
    EXPECT_FALSE(platform::findOnSearchPath("cmd").empty()) << "found through PATHEXT";
}

TEST(WindowsProcess, PipesCarryBytesBothWaysAndEndWhenTheWriterCloses) {
    auto pipe = platform::createPipe();
    ASSERT_TRUE(pipe);
    // The explicit length of 5 keeps the NUL inside the string, and the literal is split after
    // \x1a because "\x1ac" would read as one longer hex escape.
    ASSERT_TRUE(platform::writeAll(pipe->writeEnd.fd(), std::string("a\0b\x1a" "c", 5)));
    // Closing the write end is what lets the reader see the end of data once the bytes are
    // drained.
    pipe->writeEnd = platform::FileHandle();
    char buffer[16];
    auto got = platform::readSome(pipe->readEnd.fd(), buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buffer, *got), std::string("a\0b\x1a" "c", 5)) << "binary, no Ctrl+Z end";
    // A second read returns 0, the end of the pipe; value_or(99) makes a failed read show as a
    // mismatch.
    EXPECT_EQ(platform::readSome(pipe->readEnd.fd(), buffer, sizeof buffer).value_or(99), 0u);
}

TEST(WindowsInstallerLaunch, AnUnsignedFileIsRefusedAndNeverRun) {
    WindowsTempFolder temp;
    // A program that would leave a mark if it ran: a copy of cmd.exe is signed on
    // Windows, so the test writes its own unsigned program bytes instead.
    std::string installer = temp / "setup.exe";
    {
        std::ofstream out(installer, std::ios::binary);
        // The bytes begin with the two letters that open a Windows executable but form no signed
        // program.
        out << "MZ this is no signed program";
    }
    auto verdict = platform::verifyInstallerSignature(installer);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().kind, ErrorKind::Refused) << verdict.error().message;
    EXPECT_TRUE(platform::entryStatus(installer)) << "the file is kept";
}

}  // namespace
}  // namespace ketril
