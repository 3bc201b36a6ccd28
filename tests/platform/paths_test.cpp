/*
 * Tests the path helpers: joinPath joins and cleans two paths, appendEntryName adds one name to a
 * folder, baseName and folderPart split a path, and windowsNameProblem gives an empty string for a
 * usable Windows name or else a message naming the problem.
 */
#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace ketril {
namespace {

TEST(PathRules, JoinCleansTheResult) {
    struct Case {
        const char *first, *second, *joined;
    };
    // Cleaning cannot climb above the root, so "/p" + "../../../x" gives "/x". A relative path
    // keeps the ".." it cannot cancel, so "p" + "../.." gives "..".
    const Case cases[] = {
        {"/p/lib", "a.dart", "/p/lib/a.dart"},
        {"/p/lib/", "src//w.dart", "/p/lib/src/w.dart"},
        {"/p/lib", "../x", "/p/x"},
        {"/p", "../../../x", "/x"},
        {"/p", "./a/./b/..", "/p/a"},
        {"p", "../..", ".."},
        {"", "a", "a"},
        {"/p", "", "/p"},
        {"", "", ""},
        {"/", "etc", "/etc"},
        {".", "lib", "lib"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::joinPath(c.first, c.second), c.joined) << c.first << " + " << c.second;
    EXPECT_EQ(platform::appendEntryName("/", "etc"), "/etc");
    EXPECT_EQ(platform::appendEntryName(".", "lib"), "lib");
    EXPECT_EQ(platform::appendEntryName("/p", "lib"), "/p/lib");
}

TEST(PathRules, TakesPathsApart) {
    struct Case {
        const char *path, *base, *folder;
    };
    // A trailing separator counts as a last element: "/work/app/" has base "app" and folder
    // "/work/app". An empty path gives "." for both.
    const Case cases[] = {
        {"/work/app", "app", "/work"},
        {"/work/app/", "app", "/work/app"},
        {"/p/lib/a.dart", "a.dart", "/p/lib"},
        {"a.dart", "a.dart", "."},
        {"/a", "a", "/"},
        {"/", "/", "/"},
        {"", ".", "."},
        {"//p//x", "x", "/p"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::baseName(c.path), c.base) << c.path;
        EXPECT_EQ(platform::folderPart(c.path), c.folder) << c.path;
    }
}

TEST(PathRules, KnowsTheNamesWindowsCannotUse) {
    // As these cases show, device names are matched in any letter case on the part before the
    // first dot, so "aux.tar.gz" is refused while "com10" and "lpt0.txt" are usable.
    const char* usable[] = {"main.dart", "CONFIG", "console.log", "com10", "lpt0.txt", "a b", ".env", "nul_x"};
    for (const char* name : usable) EXPECT_EQ(platform::windowsNameProblem(name), "") << name;
    struct Case {
        const char* name;
        const char* problem;
    };
    const Case refused[] = {
        {"CON", "device"},        {"con", "device"},          {"Nul.txt", "device"},  {"aux.tar.gz", "device"},
        {"COM1", "device"},       {"lpt9.log", "device"},     {"PRN .txt", "device"}, {"notes.", "dot or a space"},
        {"notes ", "dot or a space"}, {"a:b", "character"},   {"a?b", "character"},   {"tab\there", "character"},
        {"", "empty"},
    };
    // Only a key word of each message is checked, so its wording may change.
    for (const auto& c : refused)
        EXPECT_NE(platform::windowsNameProblem(c.name).find(c.problem), std::string::npos) << c.name;
}

}  // namespace
}  // namespace ketril
