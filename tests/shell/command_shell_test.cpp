/*
 * Checks how a typed command becomes what the page shows and what the shell is given.
 * ExecuteCommand echoes the text to the page as typed. It rewrites "cd" followed by a space and a
 * folder into the system's change-and-list shortcut, and passes every other line on unchanged.
 * bySystem picks the POSIX or the cmd.exe form of each expected line. RealShellTest starts the
 * real shell and waits for its ready line, then checks that output is streamed to the page in
 * reads of at most 4096 bytes. Multi-byte characters must stay whole across reads, and invalid
 * bytes become replacement characters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/host_system.hpp"
#include "platform/letter_case.hpp"
#include "shell/command_shell.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::bySystem;
using testing::CapturedShellInput;
using testing::PageRecorder;

// ExecuteCommand's echo and the exact line it writes, read from a real pipe.
TEST(ExecuteCommand, EchoesTheTextAndWritesItsLine) {
    struct Case {
        std::string command;
        std::string echo;
        std::string line;
    };
    // Blanks around the text and the case of CD are ignored, and quotes around the folder are
    // removed. A bare "cd", "cdx" or a tab after cd is passed through unchanged, while the echo
    // always keeps the text exactly as typed.
    const Case cases[] = {
        {"cd src", "cd src\n", bySystem("cd -- 'src'; ls -C", "cd /d \"src\" & dir /w")},
        {"  CD My Folder  ", "  CD My Folder  \n", bySystem("cd -- 'My Folder'; ls -C", "cd /d \"My Folder\" & dir /w")},
        {"cd \"My Folder\"", "cd \"My Folder\"\n", bySystem("cd -- 'My Folder'; ls -C", "cd /d \"My Folder\" & dir /w")},
        {"cd", "cd\n", "cd"},
        {"cd   ", "cd   \n", "cd   "},
        {"cdx foo", "cdx foo\n", "cdx foo"},
        {"cd\tfoo", "cd\tfoo\n", "cd\tfoo"},
        {"", "\n", ""},
        {"echo hi", "echo hi\n", "echo hi"},
    };
    for (const auto& c : cases) {
        PageRecorder page;
        App app;
        app.setCtx(page.ctx);
        CapturedShellInput shell(app);
        ExecuteCommand(app, c.command);
        EXPECT_EQ(shell.readLines(1), std::vector<std::string>{c.line}) << c.command;
        EXPECT_EQ(page.terminalEvents(), std::vector<std::string>{c.echo}) << c.command;
    }
}

// No CapturedShellInput is made here, so the shell has not started, and neither call may show
// anything.
TEST(ExecuteCommand, BeforeTheShellStartsShowsAndWritesNothing) {
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    ExecuteCommand(app, "echo hi");
    CdIntoFolder(app, "/tmp");
    EXPECT_TRUE(page.items().empty());
}

TEST(CdIntoFolder, WritesTheDirectoryChangeAndShowsNothing) {
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    CapturedShellInput shell(app);
    CdIntoFolder(app, "");
    CdIntoFolder(app, "/p/with blanks");
    EXPECT_EQ(shell.readLines(2), (std::vector<std::string>{bySystem("cd -- ''", "cd /d \"\""),
                                                            bySystem("cd -- '/p/with blanks'", "cd /d \"/p/with blanks\"")}));
    EXPECT_TRUE(page.items().empty());
}

// The real shell: started, fed and read as the window does it.
class RealShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.setCtx(page.ctx);
        app.shell().start();
        // Each test begins only after the shell has printed its ready line.
        ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n")) << page.terminalText();
    }
    PageRecorder page;
    App app;
};

TEST_F(RealShellTest, RunsTypedCommandsAndStreamsTheirOutput) {
    ExecuteCommand(app, "echo hi");
    // The echo ends in "\n", while the shell's own output ends in "\r\n".
    ASSERT_TRUE(page.waitForTerminal("echo hi\nhi\r\n")) << page.terminalText();
    ExecuteCommand(app, bySystem("ls /no/such/folder", "dir C:\\no\\such\\folder"));
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows) {
        // Windows's dir says "File Not Found", Wine's "File not found.".
        EXPECT_TRUE(testing::eventually([&] { return platform::asciiLower(page.terminalText()).find("file not found") != std::string::npos; }))
            << page.terminalText();
        return;
    }
    EXPECT_TRUE(page.waitForTerminal("No such file or directory")) << page.terminalText();
}

TEST_F(RealShellTest, TheCdShortcutChangesFolderAndListsIt) {
    testing::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "with blank");
    std::ofstream(folder.path() / "with blank" / "marker.txt") << "x";
    ExecuteCommand(app, "cd " + (folder.path() / "with blank").string());
    ASSERT_TRUE(page.waitForTerminal("marker.txt")) << page.terminalText();
    ExecuteCommand(app, "pwd");
    EXPECT_TRUE(page.waitForTerminal((folder.path() / "with blank").string() + "\r\n")) << page.terminalText();
}

TEST_F(RealShellTest, ReportsTheShellsEndAndStartsAFreshShellForTheNextCommand) {
    // The first shell started in the process's folder; the next one starts in the
    // working folder as it is then.
    testing::TempFolder folder;
    // Changed after the first shell started, so only the next shell can start in it.
    app.setWorkingFolder(folder.path().string());
    ExecuteCommand(app, "exit");
    ASSERT_TRUE(page.waitForTerminal("\n[terminal] shell exited\n")) << page.terminalText();
    // cmd.exe prints its folder for a bare `cd`.
    const std::string printFolder = bySystem("pwd", "cd");
    ExecuteCommand(app, printFolder);
    ASSERT_TRUE(page.waitForTerminal("[terminal] started a new shell in " + folder.path().string() + "\n" + printFolder + "\n"))
        << page.terminalText();
    EXPECT_TRUE(page.waitForTerminal(bySystem("\r\n", "") + folder.path().string() + "\r\n")) << page.terminalText();
}

TEST_F(RealShellTest, ReportsANonZeroExitStatus) {
    ExecuteCommand(app, "exit 3");
    EXPECT_TRUE(page.waitForTerminal("\n[terminal] shell exited: exit status 3\n")) << page.terminalText();
}

// cmd.exe has no printf: on Windows the bytes come from a file the test writes, shown
// with `type`.
std::string typeLine(const testing::TempFolder& folder, const std::string& bytes) {
    // Binary mode writes the bytes exactly as given, with no line-ending translation.
    const auto file = folder.path() / "bytes.txt";
    std::ofstream(file, std::ios::binary) << bytes;
    return "type \"" + file.string() + "\"";
}

TEST_F(RealShellTest, SplitsLongOutputIntoReadsOfAtMost4096Bytes) {
    testing::TempFolder folder;
    // 10000 bytes in reads of at most 4096 need at least ceil(10000 / 4096) = 3 events that
    // contain an a.
    ExecuteCommand(app, bySystem("head -c 10000 /dev/zero | tr '\\0' 'a'; echo", typeLine(folder, std::string(10000, 'a') + "\r\n")));
    ASSERT_TRUE(page.waitForTerminal(std::string(10000, 'a') + "\r\n"));
    size_t events = 0;
    for (const auto& text : page.terminalEvents()) {
        EXPECT_LE(text.size(), 4096u);
        if (text.find('a') != std::string::npos) ++events;
    }
    EXPECT_GE(events, 3u);
}

TEST_F(RealShellTest, KeepsAMultiByteCharacterWholeAcrossAReadBoundary) {
    // 4095 ASCII bytes and then a two-byte "é": the first read ends inside the é.
    testing::TempFolder folder;
    // 4095 b's plus the first byte of é fill a 4096-byte read, so that read ends between 0xC3 and
    // 0xA9.
    ExecuteCommand(app, bySystem("head -c 4095 /dev/zero | tr '\\0' 'b'; printf '\\303\\251 done\\n'",
                                 typeLine(folder, std::string(4095, 'b') + "\xC3\xA9 done\r\n")));
    ASSERT_TRUE(page.waitForTerminal("\xC3\xA9 done\r\n")) << page.terminalText().substr(0, 200);
    // EF BF BD is the UTF-8 replacement character. Its absence means the é was not split into two
    // invalid halves.
    EXPECT_EQ(page.terminalText().find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(RealShellTest, PassesInvalidBytesOnAsReplacementCharacters) {
    testing::TempFolder folder;
    // 0xFF (octal 377) never occurs in UTF-8.
    ExecuteCommand(app, bySystem("printf 'bad \\377 byte\\n'", typeLine(folder, "bad \xFF byte\r\n")));
    EXPECT_TRUE(page.waitForTerminal("bad \xEF\xBF\xBD byte\r\n")) << page.terminalText();
}

TEST_F(RealShellTest, ReportsStandardErrorToo) {
    // cmd.exe would keep the blank before ">" in the text.
    ExecuteCommand(app, bySystem("echo to-stderr >&2", "echo to-stderr>&2"));
    EXPECT_TRUE(page.waitForTerminal("to-stderr\r\n"));
}

}  // namespace
}  // namespace ketril
