/*
 * Tests the helpers that put an SDK folder on the user's search path. Text functions add, replace
 * or remove a marked block in a shell profile. Others put a folder first in a semicolon-separated
 * Windows path or take it out. Outside Windows, a full round trip is checked through a real login
 * shell with HOME pointing at a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/startup_path.hpp"
#include "tests/installer/archive_fixture.hpp"
#include "tests/support/harness.hpp"

namespace ketril::platform {
namespace {

namespace fs = std::filesystem;

TEST(SearchPathBlock, IsAddedOnceAndRemovedWithoutATrace) {
    // The apostrophe in it's is written as '\'' inside single quotes. The case test keeps the
    // shell from adding the folder again if it is already on PATH.
    const std::string block = "# >>> ketril flutter path >>>\n"
                              "case \":$PATH:\" in *:'/sdk/it'\\''s/bin':*) ;; *) export PATH='/sdk/it'\\''s/bin'"
                              "\"${PATH:+:$PATH}\" ;; esac\n"
                              "# <<< ketril flutter path <<<\n";
    // Three profiles: empty, ending in a newline, and one whose last line has none.
    const char* profiles[] = {"", "umask 022\n", "no final newline"};
    for (std::string profile : profiles) {
        std::string added = withSearchPathBlock(profile, "/sdk/it's/bin");
        EXPECT_TRUE(added.starts_with(profile)) << profile;
        EXPECT_TRUE(added.ends_with(block)) << added;
        EXPECT_EQ(withSearchPathBlock(added, "/sdk/it's/bin"), added);
        // Removing the block from a profile without a final newline leaves one added, so "no final
        // newline" comes back as "no final newline\n".
        EXPECT_EQ(withoutSearchPathBlock(added), profile.empty() || profile.ends_with('\n') ? profile : profile + "\n");
    }
    // A block already there is replaced in place, keeping what follows it.
    std::string between = "a\n" + block + "b\n";
    std::string moved = withSearchPathBlock(between, "/other/bin");
    EXPECT_TRUE(moved.starts_with("a\n# >>> ketril flutter path >>>\n")) << moved;
    EXPECT_TRUE(moved.ends_with("# <<< ketril flutter path <<<\nb\n")) << moved;
    EXPECT_NE(moved.find("'/other/bin'"), std::string::npos);
    EXPECT_EQ(moved.find("/sdk/"), std::string::npos);
    EXPECT_EQ(withoutSearchPathBlock(moved), "a\nb\n");
}

TEST(PathEntries, PutTheFolderFirstOnceAndTakeItOutAgain) {
    EXPECT_EQ(withPathEntry("", "C:\\f\\bin"), "C:\\f\\bin");
    EXPECT_EQ(withPathEntry("C:\\a;c:\\F\\BIN\\;%USERPROFILE%\\b", "C:\\f\\bin"), "C:\\f\\bin;C:\\a;%USERPROFILE%\\b");
    // Removes every copy of the folder and drops empty entries: "C:\f\bin;C:\a;;C:\f\bin\" becomes
    // "C:\a".
    EXPECT_EQ(withoutPathEntry("C:\\f\\bin;C:\\a;;C:\\f\\bin\\", "C:\\f\\bin"), "C:\\a");
    EXPECT_EQ(withoutPathEntry("C:\\a", "C:\\f\\bin"), "C:\\a");
}

#ifndef _WIN32
// Windows keeps the setting in the registry, which the tests leave alone.
TEST(UserSearchPath, TheLoginShellFindsTheFolderUntilTheBlockIsRemoved) {
    testing::TempFolder home;
    testing::EnvironmentOverride homeOverride("HOME", home.path().string());
    fs::create_directories(home.path() / "sdk/bin");
    testing::writeWhole(home.path() / "sdk/bin/flutter", "#!/bin/sh\n");
    fs::permissions(home.path() / "sdk/bin/flutter", fs::perms::owner_all);
    const std::string original = "# the user's own\nexport EDITOR=vi\n";
    testing::writeWhole(home.path() / ".profile", original);
    std::string bin = (home.path() / "sdk/bin").string();

    // The first call returns the profile it wrote. The second still succeeds but must not add a
    // second block.
    ASSERT_EQ(addToUserSearchPath(bin), (home.path() / ".profile").string());
    ASSERT_TRUE(addToUserSearchPath(bin));
    std::string text = testing::readWhole(home.path() / ".profile");
    EXPECT_TRUE(text.starts_with(original));
    size_t first = text.find(std::string(kSearchPathBlockStart));
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(std::string(kSearchPathBlockStart), first + 1), std::string::npos) << text;

    // A login shell started afresh, as a new session would be, finds the tool.
    std::string command = "env -i HOME='" + home.path().string() + "' PATH=/usr/bin:/bin bash -lc 'command -v flutter'";
    auto loginFinds = [&] {
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
            ::pclose(pipe);
        }
        return out;
    };
    EXPECT_EQ(loginFinds(), bin + "/flutter\n");

    ASSERT_TRUE(removeFromUserSearchPath(bin));
    EXPECT_EQ(testing::readWhole(home.path() / ".profile"), original);
    EXPECT_EQ(loginFinds(), "");

    // bash reads .bash_profile instead when there is one, so the block goes there.
    testing::writeWhole(home.path() / ".bash_profile", "");
    // Once an empty .bash_profile exists, the block is written there instead.
    EXPECT_EQ(addToUserSearchPath(bin), (home.path() / ".bash_profile").string());
    EXPECT_EQ(loginFinds(), bin + "/flutter\n");
}
#endif

}  // namespace
}  // namespace ketril::platform
