#include <gtest/gtest.h>

#include <fnmatch.h>

#include "platform/file_pattern.hpp"

namespace ketril::platform {
namespace {

// The dialog matches with the same glob rules as fnmatch; the rewritten pattern must
// match every spelling of the suffix and nothing else.
TEST(FilePattern, MatchesInAnyLetterCase) {
    EXPECT_EQ(caseInsensitiveGlob("*.json"), "*.[jJ][sS][oO][nN]");
    const std::string vsix = caseInsensitiveGlob("*.vsix");
    for (const char* name : {"tool.vsix", "X.VSIX", "Mixed.VsIx"}) EXPECT_EQ(fnmatch(vsix.c_str(), name, 0), 0) << name;
    for (const char* name : {"tool.vsi", "tool.vsix.txt", "tool.json"}) EXPECT_NE(fnmatch(vsix.c_str(), name, 0), 0) << name;
    EXPECT_EQ(caseInsensitiveGlob("*.7z"), "*.7[zZ]");
}

}  // namespace
}  // namespace ketril::platform
