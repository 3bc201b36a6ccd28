#include <gtest/gtest.h>

#include "platform/shell_dialect.hpp"

namespace ketril::platform {
namespace {

TEST(PosixShellDialect, QuotesEveryValueAsOneLiteralArgument) {
    PosixShellDialect posix;
    EXPECT_TRUE(posix.usesBashIntegration());
    EXPECT_EQ(posix.quote(""), "''");
    EXPECT_EQ(posix.quote("My Folder"), "'My Folder'");
    EXPECT_EQ(posix.quote("it's; rm -rf ~ $(x) `y`"), "'it'\\''s; rm -rf ~ $(x) `y`'");
    EXPECT_EQ(posix.directoryChange("/p/My App"), "cd -- '/p/My App'");
    EXPECT_EQ(posix.directoryChange(""), "cd -- ''");
    EXPECT_EQ(posix.cdShortcut("src"), "cd -- 'src'; ls -C");
    EXPECT_EQ(posix.cdShortcut("~"), "cd -- \"$HOME\"; ls -C");
    EXPECT_EQ(posix.cdShortcut("~/code/x y"), "cd -- \"$HOME\"'/code/x y'; ls -C");
    EXPECT_EQ(posix.cdShortcut("~x"), "cd -- '~x'; ls -C");
    EXPECT_EQ(posix.printCurrentDirectory(), "printf 'Current Directory: %s\\n' \"$PWD\"");
    EXPECT_EQ(posix.projectCreate("my_app"), "flutter create 'my_app'");
    EXPECT_EQ(posix.creationMessage("my_app"), "printf '%s\\n' '[SUCCESS] Project Created: my_app'");
    EXPECT_EQ(posix.splitDebugInfo("/p/build/debug-info"), "--split-debug-info='/p/build/debug-info'");
    EXPECT_EQ(posix.searchPathPrepend("/home/u/it's/bin"), "export PATH='/home/u/it'\\''s/bin'\"${PATH:+:$PATH}\"");
    EXPECT_EQ(posix.searchPathAdvice(),
              "Add the bin folder of your Flutter SDK to PATH in ~/.bashrc or ~/.profile (for example: export "
              "PATH=\"$HOME/flutter/bin:$PATH\")");
}

TEST(CmdShellDialect, WritesTheWindowsCommandInterpretersLines) {
    CmdShellDialect cmd;
    EXPECT_EQ(cmd.shellCommand(), (std::vector<std::string>{"cmd.exe", "/Q", "/K", "echo [KETRIL SHELL READY]"}));
    EXPECT_EQ(cmd.readyLine(), "");
    EXPECT_FALSE(cmd.usesBashIntegration());  // cmd.exe runs as it is, on pipes
    EXPECT_EQ(cmd.directoryChange("C:\\My Folder"), "cd /d \"C:\\My Folder\"");
    EXPECT_EQ(cmd.directoryChange(""), "cd /d \"\"");
    EXPECT_EQ(cmd.cdShortcut("My Folder"), "cd /d \"My Folder\" & dir /w");
    EXPECT_EQ(cmd.printCurrentDirectory(), "echo Current Directory: %cd%");
    EXPECT_EQ(cmd.projectCreate("my_app"), "flutter create \"my_app\"");
    EXPECT_EQ(cmd.creationMessage("my_app"), "echo [SUCCESS] Project Created: my_app");
    EXPECT_EQ(cmd.splitDebugInfo("P\\build\\debug-info"), "--split-debug-info=\"P\\build\\debug-info\"");
    // Windows users set the search path in the system's settings, not in a start-up file.
    EXPECT_EQ(cmd.searchPathAdvice(), "Add the bin folder of your Flutter SDK (for example C:\\src\\flutter\\bin) to "
                                      "the Path variable under Edit environment variables for your account");
    // A folder goes first on the running shell's search path; one cmd.exe would expand or
    // split is not written at all.
    EXPECT_EQ(cmd.searchPathPrepend("C:\\Users\\a b\\flutter\\bin"), "set \"PATH=C:\\Users\\a b\\flutter\\bin;%PATH%\"");
    for (const char* unsafe : {"C:\\%x%\\bin", "C:\\a!b\\bin", "C:\\a;b", "C:\\a\"b", ""})
        EXPECT_EQ(cmd.searchPathPrepend(unsafe), "") << unsafe;
    // A project name cannot end the echo and run a command of its own.
    EXPECT_EQ(cmd.creationMessage("x&calc"), "echo [SUCCESS] Project Created: x^&calc");
    EXPECT_EQ(cmd.creationMessage("a|b>c<d^e(f)%PATH%\""), "echo [SUCCESS] Project Created: a^|b^>c^<d^^e^(f^)PATH");
    // A double quote cannot be escaped inside cmd.exe quotes, so it never reaches the line.
    EXPECT_EQ(cmd.quote("a\"&calc&\"b"), "\"a&calc&b\"");
}

}  // namespace
}  // namespace ketril::platform
