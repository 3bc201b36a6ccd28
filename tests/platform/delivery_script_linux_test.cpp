// The script that carries a batch to the page, run by the script engine the Linux page
// runs in (JavaScriptCore): the items arrive exactly as the back end wrote them, with the
// paced flag, and the page's word names the batch once, whatever the delivery function
// does.

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/delivery_pieces.hpp"
#include "platform/host_rules.hpp"

namespace ketril::platform {
namespace {

using namespace std::string_literals;

// A script engine with the page's two ends of a delivery: a delivery function that keeps
// what it is handed (and throws for a batch whose first item is "throw"), and the
// message handler that keeps the words.
class PageEngine {
public:
    PageEngine() : m_context(jsc_context_new()) {
        run(R"JS(
            var window = globalThis;
            var received = [];
            var words = [];
            window.webkit = { messageHandlers: { ketrilDelivered: { postMessage(word) { words.push(word); } } } };
            function deliver(batch, paced) {
              received.push({ batch, paced });
              if (batch[0] === 'throw') throw new Error('the page failed');
              return undefined;
            }
        )JS");
    }
    ~PageEngine() { g_object_unref(m_context); }
    PageEngine(const PageEngine&) = delete;
    PageEngine& operator=(const PageEngine&) = delete;

    // Runs `script`; the text of its value, or of the exception it threw.
    std::string run(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(m_context, script.data(), static_cast<gssize>(script.size()));
        std::string text;
        if (JSCException* exception = jsc_context_get_exception(m_context)) {
            text = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(m_context);
        } else {
            char* chars = jsc_value_to_string(value);
            text = chars ? chars : "";
            g_free(chars);
        }
        g_object_unref(value);
        return text;
    }

    // Sets the global `name` to a string made straight from the UTF-8 `text`, without any
    // script in between: what the items must come out as.
    void setString(const char* name, const std::string& text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(m_context, bytes);
        g_bytes_unref(bytes);
        jsc_context_set_value(m_context, name, value);
        g_object_unref(value);
    }

private:
    JSCContext* m_context;
};

TEST(DeliveryScript, ThePageGetsTheItemsAsWrittenAndSaysWhichBatchItTookOnce) {
    // Text a program may print, each a line that would break a script if carried wrong.
    const std::vector<std::string> lines = {
        "plain line\n",
        "quotes \" and ' and a backslash \\ and \\u0041 as text",
        "an escape \x1b[31mred\x1b[0m, a tab\t, a NUL \0 inside"s,
        "line and paragraph separators \xE2\x80\xA8 and \xE2\x80\xA9 as they are",
        "</script><!-- and ${template} and `backticks`",
        "letters \xC3\xA4\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC and \xF0\x9F\x9A\x80 beyond the first plane",
    };
    PageEngine page;
    std::uint64_t number = 40;
    for (const std::string& line : lines) {
        for (bool paced : {false, true}) {
            SCOPED_TRACE(line);
            PageDelivery::Batch batch{nlohmann::json::array({line, "second item"}).dump(), paced, ++number};
            page.setString("expected", line);
            EXPECT_EQ(page.run(deliveryScript("deliver", batch)), "undefined") << "the script's value is nothing";
            EXPECT_EQ(page.run("received.length === 1 && received[0].batch.length === 2 && "
                               "received[0].batch[0] === expected && received[0].batch[1] === 'second item'"),
                      "true");
            EXPECT_EQ(page.run("String(received[0].paced)"), paced ? "true" : "false");
            EXPECT_EQ(page.run("JSON.stringify(words)"), "[\"" + std::to_string(number) + "\"]");
            page.run("received = []; words = [];");
        }
    }
}

TEST(DeliveryScript, ThePageSaysItTookTheBatchEvenWhenItFailedWithIt) {
    PageEngine page;
    // The delivery function throws; then the page has no delivery function at all.
    EXPECT_EQ(page.run(deliveryScript("deliver", {"[\"throw\"]", false, 7})), "undefined");
    EXPECT_EQ(page.run(deliveryScript("missing", {"[1]", true, 8})), "undefined");
    EXPECT_EQ(page.run("JSON.stringify(words)"), "[\"7\",\"8\"]");
}

TEST(DeliveryScript, LongStringsGoInPiecesAndArriveWhole) {
    // Units a cut must not split: escapes of JSON, characters of two, three and four
    // bytes, a line separator, a control character; repeated so that the pieces' ends
    // fall on every kind. Written with its characters as they are, and all escaped (the
    // four-byte ones as two escapes, which the pieces may split and the page joins).
    std::string unit = "ab\"c\\d\xC3\xA4\xE6\x97\xA5\xF0\x9F\x9A\x80\xE2\x80\xA8\x01'e/";
    std::string longText;
    while (longText.size() < 2 * kLargestScriptString + 1000) longText += unit;
    const std::string second = longText.substr(0, kLargestScriptString + 7);
    for (bool asciiOnly : {false, true}) {
        SCOPED_TRACE(asciiOnly ? "escaped" : "as they are");
        PageEngine page;
        nlohmann::json items = nlohmann::json::array({"small", longText, nlohmann::json::object({{"v", second}}), 5});
        PageDelivery::Batch batch{items.dump(-1, ' ', asciiOnly), true, 9};
        std::vector<std::string> scripts = deliveryScripts("deliver", batch);
        ASSERT_GE(scripts.size(), 5u) << "three pieces of the first string, two of the second, and the call";
        for (const std::string& script : scripts) {
            // Line separators written as escapes make a piece a little longer than its text.
            EXPECT_LT(script.size(), kLargestScriptString * 3 / 2) << "no script carries more than about a piece";
            page.run(script);
        }
        page.setString("expectedLong", longText);
        page.setString("expectedSecond", second);
        EXPECT_EQ(page.run("received.length === 1 && received[0].batch.length === 4 && received[0].batch[0] === 'small' && "
                           "received[0].batch[1] === expectedLong && received[0].batch[2].v === expectedSecond && "
                           "received[0].batch[3] === 5 && received[0].paced === true"),
                  "true");
        EXPECT_EQ(page.run("JSON.stringify(words)"), "[\"9\"]");
        EXPECT_EQ(page.run("window.deliverParts.length"), "0") << "the pieces are not kept after the call";

        // Pieces lost on the way (a new document took the old one's place): the call hands
        // nothing over, and still says it took the batch.
        page.run("received = []; words = [];");
        page.run(scripts.front());
        page.run(scripts.back());
        EXPECT_EQ(page.run("received.length"), "0");
        EXPECT_EQ(page.run("JSON.stringify(words)"), "[\"9\"]");
    }
}

TEST(DeliveryScript, ABatchOfShortStringsOrHoldingTheMarkGoesAsOneScript) {
    PageEngine page;
    EXPECT_EQ(deliveryScripts("deliver", {"[\"short\"]", false, 1}).size(), 1u);
    // A text that looks like the mark a left-out string is replaced with arrives as it is.
    std::string text = std::string("\0ketril left out 0", 18) + std::string(kLargestScriptString + 1, 'x');
    PageDelivery::Batch batch{nlohmann::json::array({std::string("\0ketril left out 0", 18), text}).dump(), false, 2};
    std::vector<std::string> scripts = deliveryScripts("deliver", batch);
    ASSERT_EQ(scripts.size(), 1u);
    page.run(scripts[0]);
    page.setString("expected", text);
    EXPECT_EQ(page.run("received[0].batch[0] === expected.slice(0, 18) && received[0].batch[1] === expected"), "true");
}

}  // namespace
}  // namespace ketril::platform
