#include <gtest/gtest.h>

#include <fstream>

#include "shell/command_shell.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::CapturedShellInput;
using testing::PageRecorder;

// ExecuteCommand's echo and the exact line it writes, read from a real pipe.
TEST(ExecuteCommand, EchoesTheTextAndWritesItsLine) {
    struct Case {
        std::string command;
        std::string echo;
        std::string line;
    };
    const Case cases[] = {
        {"cd src", "cd src\n", "cd -- 'src'; ls -C"},
        {"  CD My Folder  ", "  CD My Folder  \n", "cd -- 'My Folder'; ls -C"},
        {"cd \"My Folder\"", "cd \"My Folder\"\n", "cd -- 'My Folder'; ls -C"},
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
    EXPECT_EQ(shell.readLines(2), (std::vector<std::string>{"cd -- ''", "cd -- '/p/with blanks'"}));
    EXPECT_TRUE(page.items().empty());
}

// The real shell: started, fed and read as the window does it.
class RealShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.setCtx(page.ctx);
        app.shell().start();
        ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n")) << page.terminalText();
    }
    PageRecorder page;
    App app;
};

TEST_F(RealShellTest, RunsTypedCommandsAndStreamsTheirOutput) {
    ExecuteCommand(app, "echo hi");
    ASSERT_TRUE(page.waitForTerminal("echo hi\nhi\r\n")) << page.terminalText();
    ExecuteCommand(app, "ls /no/such/folder");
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
    app.setWorkingFolder(folder.path().string());
    ExecuteCommand(app, "exit");
    ASSERT_TRUE(page.waitForTerminal("\n[terminal] shell exited\n")) << page.terminalText();
    ExecuteCommand(app, "pwd");
    ASSERT_TRUE(page.waitForTerminal("[terminal] started a new shell in " + folder.path().string() + "\npwd\n"))
        << page.terminalText();
    EXPECT_TRUE(page.waitForTerminal("\r\n" + folder.path().string() + "\r\n")) << page.terminalText();
}

TEST_F(RealShellTest, ReportsANonZeroExitStatus) {
    ExecuteCommand(app, "exit 3");
    EXPECT_TRUE(page.waitForTerminal("\n[terminal] shell exited: exit status 3\n")) << page.terminalText();
}

TEST_F(RealShellTest, SplitsLongOutputIntoReadsOfAtMost4096Bytes) {
    ExecuteCommand(app, "head -c 10000 /dev/zero | tr '\\0' 'a'; echo");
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
    ExecuteCommand(app, "head -c 4095 /dev/zero | tr '\\0' 'b'; printf '\\303\\251 done\\n'");
    ASSERT_TRUE(page.waitForTerminal("\xC3\xA9 done\r\n")) << page.terminalText().substr(0, 200);
    EXPECT_EQ(page.terminalText().find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(RealShellTest, PassesInvalidBytesOnAsReplacementCharacters) {
    ExecuteCommand(app, "printf 'bad \\377 byte\\n'");
    EXPECT_TRUE(page.waitForTerminal("bad \xEF\xBF\xBD byte\r\n")) << page.terminalText();
}

TEST_F(RealShellTest, ReportsStandardErrorToo) {
    ExecuteCommand(app, "echo to-stderr >&2");
    EXPECT_TRUE(page.waitForTerminal("to-stderr\r\n"));
}

}  // namespace
}  // namespace ketril
