#include <gtest/gtest.h>

#include "app/text.hpp"

namespace ketril {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnBothEnds) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"  cd src  ", "cd src"},
        {"\t\n x \r\n", "x"},
        {"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},  // U+00A0 and U+3000 count as blanks
        {"   ", ""},
        {"", ""},
        {"a \xE2\x80\x83 b", "a \xE2\x80\x83 b"},  // inner blanks stay
        {"\xFF ", "\xFF"},                          // an invalid byte is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(trimUnicodeSpace(c.input), c.expected) << c.input;
}

TEST(Text, FindsASequenceCutAtTheEndOfAChunk) {
    EXPECT_EQ(incompleteUtf8Tail("abc"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("ab\xC3"), 1u);              // first byte of é
    EXPECT_EQ(incompleteUtf8Tail("ab\xE2\x80"), 2u);          // two of the three bytes of •
    EXPECT_EQ(incompleteUtf8Tail("ab\xE2\x80\xA2"), 0u);      // a whole •
    EXPECT_EQ(incompleteUtf8Tail("\xF0\x9F\x98"), 3u);        // three of four bytes of an emoji
    EXPECT_EQ(incompleteUtf8Tail("ab\x80"), 0u);              // a stray continuation byte is just invalid
}

TEST(Text, LowerCasesByTheUnicodeMapping) {
    EXPECT_EQ(unicodeLower("APK"), "apk");
    EXPECT_EQ(unicodeLower("Windows"), "windows");
    EXPECT_EQ(unicodeLower("\xC3\x84PFEL \xCE\xA3"), "\xC3\xA4pfel \xCF\x83");  // ÄPFEL Σ
    EXPECT_EQ(unicodeLower("A\xFFZ"), "a\xFFz");                                  // bad bytes pass through
}

}  // namespace
}  // namespace ketril
