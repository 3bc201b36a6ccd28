/*
 * Checks the outbound queue's optional joining of terminal output. With mergeTerminalOutput set,
 * consecutive single-text terminal_log items in one drained batch become one event, up to
 * mergedTextBytes of text. Any other item, including a log event with more than one text, breaks a
 * run. Helpers build terminal events and reduce a drained batch to readable lines, and
 * escapedTerminalText is checked as the test of which queued items may join.
 */
#include <gtest/gtest.h>

#include "app/terminal_events.hpp"
#include "app/window_context.hpp"
#include "bridge/bridge.hpp"
#include "bridge/outbound_queue.hpp"

namespace ketril {
namespace {

using nlohmann::json;

std::string terminal(std::string_view text) {
    // Builds a terminal_log event with a single text, the only shape that can be joined.
    return serializeEvent(kTerminalLogEvent, json::array({std::string(text)}));
}

// What the page would see: the batch parsed, each item as its event name and texts (or
// "reply N" for a call's reply).
std::vector<std::string> seen(const std::string& batch) {
    std::vector<std::string> out;
    for (const json& item : json::parse(batch)) {
        if (item["k"] == "r") {
            // A reply is shown only by its id, as that is all these tests compare.
            out.push_back("reply " + item["id"].dump());
            continue;
        }
        std::string line = item["n"].get<std::string>() + ":";
        // Non-text values are shown in JSON form, so numbers appear as [0] and [12].
        for (const json& value : item["d"]) line += " [" + (value.is_string() ? value.get<std::string>() : value.dump()) + "]";
        out.push_back(line);
    }
    return out;
}

TEST(OutboundQueue, JoinsConsecutiveTerminalOutputOfABatchAndNothingElse) {
    OutboundQueue queue(OutboundQueueOptions{.mergeTerminalOutput = true});
    // Texts whose escaped forms must join correctly: quotes, backslashes, control
    // characters, multi-byte letters, and bytes that are not UTF-8 (written as U+FFFD).
    queue.push(terminal("a \"quoted\" \\path\\"));
    queue.push(terminal("\ttab\x01\r\n"));
    // \xFF is not UTF-8 and reaches the page as U+FFFD, which the join must keep.
    queue.push(terminal("caf\xC3\xA9 \xFF end\n"));
    // A command-end event breaks the run, so "after" starts a new log event.
    queue.push(serializeEvent(kTerminalCommandEndEvent, json::array({0, 12})));
    queue.push(terminal("after"));
    queue.push(serializeReply(7, Reply{json("done")}));
    queue.push(terminal("x"));
    // A log with two texts is never joined, and it also keeps x apart from y and z.
    queue.push(serializeEvent(kTerminalLogEvent, json::array({"two", "texts"})));
    queue.push(terminal("y"));
    queue.push(terminal("z"));
    EXPECT_EQ(seen(queue.drain(1u << 20)), (std::vector<std::string>{
                                                "terminal_log: [a \"quoted\" \\path\\\ttab\x01\r\ncaf\xC3\xA9 \xEF\xBF\xBD end\n]",
                                                "terminal_command_end: [0] [12]",
                                                "terminal_log: [after]",
                                                "reply 7",
                                                "terminal_log: [x]",
                                                "terminal_log: [two] [texts]",
                                                "terminal_log: [yz]",
                                            }));
    // Once drained, no bytes are still counted as pending.
    EXPECT_EQ(queue.pendingBytes(), 0u);
}

TEST(OutboundQueue, JoinsOnlyUpToItsLimitAndWithinOneBatch) {
    // mergedTextBytes of 8 caps the joined text: 1234 and 5678 fill it, so 9 starts a new event.
    OutboundQueue queue(OutboundQueueOptions{.mergeTerminalOutput = true, .mergedTextBytes = 8});
    for (const char* text : {"1234", "5678", "9", "abc", "def"}) queue.push(terminal(text));
    // The batch's size counts the items as queued, before joining: 3 of them fit.
    size_t three = 2 + 3 * terminal("1234").size();
    EXPECT_EQ(seen(queue.drain(three)), (std::vector<std::string>{"terminal_log: [12345678]", "terminal_log: [9]"}));
    // abc and def come to 6 bytes, within 8, so they join.
    EXPECT_EQ(seen(queue.drain(1u << 20)), (std::vector<std::string>{"terminal_log: [abcdef]"}));
}

TEST(OutboundQueue, KeepsEveryEventWhenNotAskedToJoin) {
    // Default options leave joining off.
    OutboundQueue queue;
    queue.push(terminal("a"));
    queue.push(terminal("b"));
    EXPECT_EQ(seen(queue.drain(1u << 20)), (std::vector<std::string>{"terminal_log: [a]", "terminal_log: [b]"}));
}

TEST(OutboundQueue, FindsTheTextOfSingleTextTerminalEventsOnly) {
    // escapedTerminalText returns the text still JSON-escaped, as the quote and backslash cases
    // show, and empty text for any item that cannot join.
    const std::pair<std::string, std::string_view> cases[] = {
        {terminal("plain"), "plain"},
        {terminal("say \"hi\""), R"(say \"hi\")"},
        {terminal("ends in \\"), R"(ends in \\)"},
        {terminal(""), ""},
        {serializeEvent(kTerminalLogEvent, json::array({"a", "b"})), ""},
        {serializeEvent(kTerminalLogEvent, json::array({"a\\", "b"})), ""},
        {serializeEvent("terminal_logs", json::array({"a"})), ""},
        {serializeEvent(kTerminalClearEvent, json::array()), ""},
        {serializeReply(1, Reply{json("x")}), ""},
    };
    for (const auto& [item, text] : cases) EXPECT_EQ(escapedTerminalText(item), text) << item;
}

}  // namespace
}  // namespace ketril
