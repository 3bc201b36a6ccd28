/*
 * Checks, through a recording page, that terminal messages arrive as terminal events. A line gets
 * exactly one trailing line feed, bytes that are not UTF-8 are replaced, and a null context is
 * tolerated.
 */
#include <gtest/gtest.h>

#include "app/terminal_events.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

TEST(EmitTerminalLine, EndsEveryMessageWithOneLineFeed) {
    testing::PageRecorder page;
    // "abc\n" and "dos\r\n" already end in a line feed, so nothing is added to them, and ""
    // becomes a lone "\n". The inner feed of "two\nlines" stays.
    for (const char* text : {"abc", "abc\n", "", "dos\r\n", "two\nlines"}) emitTerminalLine(page.ctx, text);
    EXPECT_EQ(page.terminalEvents(), (std::vector<std::string>{"abc\n", "abc\n", "\n", "dos\r\n", "two\nlines\n"}));
}

TEST(EmitTerminalLine, ReplacesBytesThatAreNotUtf8) {
    testing::PageRecorder page;
    // Each invalid byte becomes its own three-byte replacement sequence.
    emitTerminalText(page.ctx, "ok \xFF\xFE end");
    EXPECT_EQ(page.terminalEvents(), (std::vector<std::string>{"ok \xEF\xBF\xBD\xEF\xBF\xBD end"}));
}

TEST(EmitTerminalLine, WithoutAWindowContextDropsTheMessage) {
    emitTerminalLine(nullptr, "nobody listens");  // must not crash
}

}  // namespace
}  // namespace ketril
