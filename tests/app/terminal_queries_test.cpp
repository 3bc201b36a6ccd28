/*
 * Tests the scanner that reports whether program output contains a query that a terminal would
 * answer: device attributes, status and cursor reports, mode requests, DCS status requests, and
 * OSC colour queries ending in "?". feed returns true when a query completes within the chunk. An
 * unfinished escape is carried into the next chunk, but only up to a bounded length.
 */
#include <gtest/gtest.h>

#include "app/terminal_queries.hpp"

namespace ketril {
namespace {

TEST(TerminalQueryScanner, FindsTheQueriesATerminalAnswersAndNothingElse) {
    struct Case {
        const char* output;
        bool query;
    };
    // Near misses count as plain output: "\x1b[3n" is no status request, an OSC colour with a
    // value sets it instead of asking, and "$r" is a reply, not a request.
    const Case cases[] = {
        {"\x1b[c", true},           {"\x1b[0c", true},         {"\x1b[>c", true},       {"\x1b[>0c", true},
        {"\x1b[5n", true},          {"\x1b[6n", true},         {"\x1b[?6n", true},      {"\x1b[?2004$p", true},
        {"\x1b[4$p", true},         {"\x1bP$qm\x1b\\", true},  {"\x1b]11;?\x07", true}, {"\x1b]10;?\x1b\\", true},
        {"\x1b]4;1;?\x07", true},   {"text \x1b[6n more", true},
        {"plain text", false},      {"\x1b[31mred\x1b[0m", false}, {"\x1b[2J\x1b[H", false}, {"\x1b[?25l", false},
        {"\x1b]0;title\x07", false}, {"\x1b]11;#000000\x07", false}, {"\x1b[3n", false},   {"\x1bP1$r0m\x1b\\", false},
    };
    for (const Case& c : cases) {
        TerminalQueryScanner scanner;
        EXPECT_EQ(scanner.feed(c.output), c.query) << testing::PrintToString(std::string(c.output));
    }
}

TEST(TerminalQueryScanner, FindsAQueryCutByTheEndOfAChunk) {
    const std::string query = "output\x1b]11;?\x1b\\";
    for (std::size_t cut = 1; cut < query.size(); ++cut) {
        TerminalQueryScanner scanner;
        bool first = scanner.feed(std::string_view(query).substr(0, cut));
        bool second = scanner.feed(std::string_view(query).substr(cut));
        // The query's final byte always falls in the second feed, because cut stays below the
        // size, so only that feed may report it.
        EXPECT_TRUE(first != second) << cut;
    }
    // An escape that never completes is not held without end.
    TerminalQueryScanner scanner;
    // Ten thousand bytes without a terminator are not carried over indefinitely, and the next feed
    // still recognises a fresh "\x1b[c".
    EXPECT_FALSE(scanner.feed("\x1b]" + std::string(10000, 'x')));
    EXPECT_TRUE(scanner.feed("\x1b[c"));
}

}  // namespace
}  // namespace ketril
