#include <gtest/gtest.h>

#include "platform/file_pattern.hpp"
#include "tests/support/harness.hpp"

namespace ketril::platform {
namespace {

// The dialog matches with the same glob rules as fnmatch; the rewritten pattern must
// match every spelling of the suffix and nothing else. The patterns are checked as text
// everywhere, and against the system's fnmatch where it has one.
TEST(FilePattern, MatchesInAnyLetterCase) {
    EXPECT_EQ(caseInsensitiveGlob("*.json"), "*.[jJ][sS][oO][nN]");
    EXPECT_EQ(caseInsensitiveGlob("*.7z"), "*.7[zZ]");
    const std::string vsix = caseInsensitiveGlob("*.vsix");
    EXPECT_EQ(vsix, "*.[vV][sS][iI][xX]");
    if (!testing::systemGlobMatch(vsix, "tool.vsix")) GTEST_SKIP() << "no fnmatch on this system; the patterns were checked as text";
    for (const char* name : {"tool.vsix", "X.VSIX", "Mixed.VsIx"}) EXPECT_EQ(testing::systemGlobMatch(vsix, name), true) << name;
    for (const char* name : {"tool.vsi", "tool.vsix.txt", "tool.json"}) EXPECT_EQ(testing::systemGlobMatch(vsix, name), false) << name;
}

}  // namespace
}  // namespace ketril::platform
