/*
 * Tests how the download folder is found on non-Windows systems. A user-dirs.dirs text is accepted
 * only as "$HOME/..." or an absolute path in double quotes, where backslash escapes a quote or a
 * backslash. The last assignment wins, and any other form gives an empty result. The lookup falls
 * back to ~/Downloads while no such file exists under XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>

#include "platform/user_folders.hpp"
#include "tests/installer/archive_fixture.hpp"
#include "tests/support/harness.hpp"

namespace ketril::platform {
namespace {

TEST(XdgDownloadDirectory, ReadsTheTwoFormsTheFileAllowsAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "/home/u/Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\" and \\\\\"", "/home/u/with \"quote\" and \\"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/u/b"},
        // Forms the format does not allow are not guessed at, let alone run.
        {"XDG_DOWNLOAD_DIR=\"$(rm -rf ~)\"\n", ""},
        {"XDG_DOWNLOAD_DIR=\"/x/$USER\"\n", ""},
        {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", ""},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", ""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/open\n", ""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", ""},  // the home folder itself: none set
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", ""},
        {"", ""},
    };
    // Every case uses /home/u as the home folder, so "$HOME/b" reads as /home/u/b.
    for (const auto& [text, expected] : cases) EXPECT_EQ(xdgDownloadDirectory(text, "/home/u"), expected) << text;
}

TEST(DownloadsDirectory, IsTheOneTheDesktopNamesElseHomeDownloads) {
    if (testing::onWindows()) GTEST_SKIP() << "Windows names it by its known folder";
    testing::TempFolder home;
    testing::EnvironmentOverride homeOverride("HOME", home.path().string());
    testing::EnvironmentOverride configOverride("XDG_CONFIG_HOME", (home.path() / "config").string());
    // The config folder does not exist yet, so the default applies.
    EXPECT_EQ(downloadsDirectory(), (home.path() / "Downloads").string());
    std::filesystem::create_directories(home.path() / "config");
    testing::writeWhole(home.path() / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    EXPECT_EQ(downloadsDirectory(), (home.path() / "Fetched").string());
}

}  // namespace
}  // namespace ketril::platform
