#include <gtest/gtest.h>

#include "platform/host_system.hpp"
#include "platform/letter_case.hpp"
#include "platform/paths.hpp"

namespace ketril::platform {
namespace {

TEST(LetterCase, LowerAndUpperFollowTheUnicodeMapping) {
    EXPECT_EQ(unicodeLower("APK"), "apk");
    EXPECT_EQ(unicodeLower("\xC3\x84PFEL \xCE\xA3"), "\xC3\xA4pfel \xCF\x83");  // ÄPFEL Σ
    EXPECT_EQ(unicodeLower("A\xFFZ"), "a\xFFz");                                  // bad bytes pass through
    EXPECT_EQ(unicodeUpper("dart"), "DART");
    EXPECT_EQ(unicodeUpper("a\xFF"), "A\xEF\xBF\xBD");                           // bad bytes become U+FFFD
    EXPECT_EQ(asciiLower("X.ZIP \xC3\x84"), "x.zip \xC3\x84");                  // only A-Z change
}

TEST(LetterCase, EqualIgnoringCaseFoldsVariantLetters) {
    EXPECT_TRUE(equalIgnoringCase(".VSIX", ".vsix"));
    EXPECT_FALSE(equalIgnoringCase(".vsix", ".vsi"));
    EXPECT_FALSE(equalIgnoringCase("a\xFF", "a\xFE"));     // invalid bytes match only themselves
    if (runsUnderWine()) GTEST_SKIP() << "Wine's case tables do not fold the Kelvin sign into \"k\"";
    EXPECT_TRUE(equalIgnoringCase("\xE2\x84\xAA", "k"));  // the Kelvin sign is a K
}

TEST(PathRules, SuffixIsTakenFromTheLastElementAfterEitherSeparator) {
    EXPECT_EQ(suffixOf("a.tar.gz"), ".gz");
    EXPECT_EQ(suffixOf("a.b/c"), "");
    EXPECT_EQ(suffixOf("C:\\x.y\\tool.VSIX"), ".VSIX");
    EXPECT_EQ(lastElement("dir\\sub/name.json"), "name.json");
}

}  // namespace
}  // namespace ketril::platform
