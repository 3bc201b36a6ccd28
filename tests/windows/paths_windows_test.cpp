// The Windows path rules, run only in the Windows build: backslashes out, either
// separator in, and roots (drives, shares, the current drive's root) that ".." never
// climbs above.

#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace ketril {
namespace {

// Each case joins two parts and expects one cleaned path: forward slashes turn into backslashes,
// doubled separators collapse, and ".." drops a folder but stops at a root, so "C:\p" +
// "../../../x" gives "C:\x" and a share keeps "\\server\share". A bare "C:" names that drive's
// current folder, so its ".." is kept, and a relative "p" + "../.." leaves one "..".
TEST(WindowsPathRules, JoinCleansTheResult) {
    struct Case {
        const char *first, *second, *joined;
    };
    const Case cases[] = {
        {"C:\\p\\lib", "a.dart", "C:\\p\\lib\\a.dart"},
        {"C:/p/lib/", "src//w.dart", "C:\\p\\lib\\src\\w.dart"},
        {"C:\\p\\lib", "..\\x", "C:\\p\\x"},
        {"C:\\p", "../../../x", "C:\\x"},
        {"\\\\server\\share\\p", "..\\..\\x", "\\\\server\\share\\x"},
        {"\\p", "..\\..", "\\"},
        {"C:", "..\\a", "C:..\\a"},
        {"p", "../..", ".."},
        {"", "a", "a"},
        {"", "", ""},
        {"C:\\", "Users", "C:\\Users"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::joinPath(c.first, c.second), c.joined) << c.first << " + " << c.second;
    // A root that already ends in a backslash gets no second one, and a "." folder is dropped
    // instead of giving ".\lib".
    EXPECT_EQ(platform::appendEntryName("C:\\", "Users"), "C:\\Users");
    EXPECT_EQ(platform::appendEntryName("C:\\p", "lib"), "C:\\p\\lib");
    EXPECT_EQ(platform::appendEntryName(".", "lib"), "lib");
}

TEST(WindowsPathRules, TakesPathsApart) {
    struct Case {
        const char *path, *base, *folder;
    };
    // A trailing separator is dropped before splitting, a root is its own base and folder, a bare
    // name has "." as its folder, and an empty path gives "." for both.
    const Case cases[] = {
        {"C:\\work\\app", "app", "C:\\work"},
        {"C:\\work\\app\\", "app", "C:\\work\\app"},
        {"C:/p/lib/a.dart", "a.dart", "C:\\p\\lib"},
        {"a.dart", "a.dart", "."},
        {"C:\\a", "a", "C:\\"},
        {"C:\\", "C:\\", "C:\\"},
        {"\\\\server\\share\\a", "a", "\\\\server\\share\\"},
        {"", ".", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::baseName(c.path), c.base) << c.path;
        EXPECT_EQ(platform::folderPart(c.path), c.folder) << c.path;
    }
}

}  // namespace
}  // namespace ketril
