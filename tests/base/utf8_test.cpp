#include <gtest/gtest.h>

#include "base/utf8.hpp"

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

TEST(Text, ReplacesEachInvalidByteWithOneReplacementCharacter) {
    EXPECT_EQ(replaceInvalidUtf8("ok"), "ok");
    EXPECT_EQ(replaceInvalidUtf8("a\xFF\xFEz"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(replaceInvalidUtf8("\xC3\xA4"), "\xC3\xA4");  // a whole ä stays
}

}  // namespace
}  // namespace ketril
