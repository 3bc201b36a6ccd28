/*
 * Exercises the bridge between the page and the back end. The Dispatcher takes a JSON call text
 * with id, op and args, looks the op up in a Catalogue, checks the argument count and types, runs
 * the operation against the App and pushes a reply object onto the page's outbound queue. A small
 * probe catalogue isolates each rule of that path. The real buildCatalogue is checked for its
 * page-facing names and parameter counts. OutboundQueue is checked on its own for batching, waking
 * and making a pusher wait.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/bridge.hpp"
#include "app/terminal_events.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::eventually;
using testing::PageRecorder;
using nlohmann::json;

// A catalogue of small operations that show each rule of a call.
Catalogue probeCatalogue() {
    Catalogue catalogue;
    // Echo declares two parameters and returns them as a JSON array, so its reply shows exactly
    // what the dispatcher decoded from args.
    catalogue.add({"Echo", 2, [](App&, const Arguments& a) -> Result<Reply> { return Reply{json::array({a[0], a[1]})}; }});
    // noResult wraps an operation that returns nothing; its reply carries ok with no v key at all.
    catalogue.add({"Nothing", 0, noResult([](App&, const Arguments&) {})});
    // Returning a null json is not the same as no result: the reply keeps a v key whose value is
    // null.
    catalogue.add({"Absent", 0, [](App&, const Arguments&) -> Result<Reply> { return Reply{json(nullptr)}; }});
    // fail builds an error result, and the reply carries its text in err unchanged.
    catalogue.add({"Refuse", 1, [](App&, const Arguments& a) -> Result<Reply> { return fail("refused: " + a[0]); }});
    // A thrown exception becomes a rejection carrying the exception's message, as
    // RejectsWithTheErrorTextUnchanged checks.
    catalogue.add({"Throw", 0, [](App&, const Arguments&) -> Result<Reply> { throw std::runtime_error("boom"); }});
    // Talk emits two terminal events through the App's window context before it returns, so the
    // order of events and reply can be checked.
    catalogue.add({"Talk", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       emitTerminalLine(app.ctx(), "first");
                       emitTerminalLine(app.ctx(), "second");
                       return Reply{json("done")};
                   }});
    return catalogue;
}

class BridgeTest : public ::testing::Test {
protected:
    // With the recorder's context, events emitted by operations land in the same recorder as the
    // dispatcher's replies.
    BridgeTest() { app.setCtx(page.ctx); }

    // Sends one call and waits for its reply.
    json call(const std::string& message, const json& id) {
        // The reply is awaited by its id instead of read right away; a null result means none with
        // that id arrived.
        dispatcher.receive(message);
        json reply = page.waitForReply(id);
        EXPECT_FALSE(reply.is_null()) << message;
        return reply;
    }

    PageRecorder page;
    App app;
    Catalogue catalogue = probeCatalogue();
    // Members are built in declaration order, so page, app and catalogue exist before the
    // dispatcher that refers to them, and are destroyed in reverse with the dispatcher first.
    Dispatcher dispatcher{app, catalogue, page.queue};
};

TEST_F(BridgeTest, ResolvesWithTheJsonFormOfTheResult) {
    // A non-ASCII argument round-trips: the é in args comes back byte for byte in v.
    EXPECT_EQ(call(R"({"id":1,"op":"Echo","args":["a","é"]})", 1), json::parse(R"({"k":"r","id":1,"ok":true,"v":["a","é"]})"));
    // No value: no "v" at all, so the page's promise resolves with nothing.
    EXPECT_EQ(call(R"({"id":2,"op":"Nothing","args":[]})", 2), json::parse(R"({"k":"r","id":2,"ok":true})"));
    // An absent record travels as null.
    EXPECT_EQ(call(R"({"id":3,"op":"Absent","args":[]})", 3), json::parse(R"({"k":"r","id":3,"ok":true,"v":null})"));
}

TEST_F(BridgeTest, NullArgumentsDecodeAsEmptyText) {
    // A null argument is decoded as empty text rather than refused, so Echo returns "" in its
    // place.
    EXPECT_EQ(call(R"({"id":4,"op":"Echo","args":[null,"x"]})", 4)["v"], json::array({"", "x"}));
}

TEST_F(BridgeTest, RejectsMalformedCallsWithoutRunningThem) {
    struct Case {
        std::int64_t id;
        std::string message;
        std::string error;
    };
    // Each case is refused before the operation runs; err names the operation, the 1-based
    // argument position and the JSON type found.
    const Case cases[] = {
        {10, R"({"id":10,"op":"Echo","args":["only one"]})", "Echo takes 2 argument(s), got 1"},
        {11, R"({"id":11,"op":"Echo","args":["a",5]})", "Echo: argument 2 must be text, got number"},
        {12, R"({"id":12,"op":"Echo","args":[{"a":1},"b"]})", "Echo: argument 1 must be text, got object"},
        {13, R"({"id":13,"op":"Missing","args":[]})", "unknown operation: Missing"},
        {14, R"({"id":14,"op":"echo","args":["a","b"]})", "unknown operation: echo"},  // names are exact, case included
        {15, R"({"id":15,"op":"Echo","args":"a,b"})", "Echo: arguments must be an array"},
    };
    for (const auto& c : cases) {
        json reply = call(c.message, c.id);
        EXPECT_EQ(reply["ok"], false) << c.message;
        EXPECT_EQ(reply["err"], c.error) << c.message;
    }
}

TEST_F(BridgeTest, RejectsWithTheErrorTextUnchanged) {
    EXPECT_EQ(call(R"({"id":20,"op":"Refuse","args":["why"]})", 20)["err"], "refused: why");
    EXPECT_EQ(call(R"({"id":21,"op":"Throw","args":[]})", 21)["err"], "boom");
}

TEST_F(BridgeTest, EchoesTheCallsIdExactlyWhateverNumberOrTextItIs) {
    // Ids at both 64-bit extremes, a fraction, a huge exponent and strings must come back as the
    // same JSON value, so the id cannot be narrowed to one integer type.
    for (const char* id : {"18446744073709551615", "-9223372036854775808", "0", "2.5", "1e300", "\"call-7\"", "\"\""}) {
        json reply = call(std::string(R"({"id":)") + id + R"(,"op":"Nothing","args":[]})", json::parse(id));
        EXPECT_EQ(reply["ok"], true) << id;
        EXPECT_EQ(reply["id"], json::parse(id)) << id;
    }
    // A malformed call with an unusual id is rejected under that id as well.
    EXPECT_EQ(call(R"({"id":18446744073709551614,"op":"Missing","args":[]})", json::parse("18446744073709551614"))["err"],
              "unknown operation: Missing");
}

TEST_F(BridgeTest, IgnoresMessagesThatCannotBeAnsweredAndKeepsWorking) {
    // None of these five can be answered: not JSON, no id, not an object, a null id, an array id.
    // Each is dropped with no reply.
    dispatcher.receive("not json at all");
    dispatcher.receive(R"({"op":"Nothing","args":[]})");
    dispatcher.receive(R"([1,2,3])");
    dispatcher.receive(R"({"id":null,"op":"Nothing","args":[]})");
    dispatcher.receive(R"({"id":[1],"op":"Nothing","args":[]})");
    EXPECT_EQ(call(R"({"id":30,"op":"Nothing","args":[]})", 30)["ok"], true);
    // Exactly one recorded item proves the five unanswerable messages produced nothing, not even
    // an error reply.
    EXPECT_EQ(page.items().size(), 1u);
}

TEST_F(BridgeTest, AReplyArrivesAfterTheEventsItsCallEmitted) {
    call(R"({"id":40,"op":"Talk","args":[]})", 40);
    auto items = page.items();
    // Three items in order, both events first and then the reply, so whatever a call emits is
    // queued before its reply.
    ASSERT_EQ(items.size(), 3u);
    // emitTerminalLine adds a newline to each line it emits.
    EXPECT_EQ(items[0]["d"][0], "first\n");
    EXPECT_EQ(items[1]["d"][0], "second\n");
    EXPECT_EQ(items[2]["v"], "done");
}

TEST(Catalogue, HoldsEveryShellOperationWithItsParameterCount) {
    Catalogue catalogue = buildCatalogue();
    const std::pair<const char*, size_t> expected[] = {
        {"AnalyzeProject", 1}, {"BuildPlatform", 2}, {"CdIntoFolder", 1},   {"CleanProject", 1},
        {"CreateProject", 1},  {"ExecuteCommand", 1}, {"FlutterDoctor", 0}, {"FormatProject", 1},
        {"GetFlutterVersion", 0}, {"ListDevices", 0}, {"OpenDevTools", 1},  {"PubGet", 1},
        {"PubOutdated", 1},    {"PubUpgrade", 1},    {"RepairPubCache", 1}, {"RunBuildRunner", 1},
        {"RunDebug", 2},       {"RunFlutterCommand", 2}, {"TestProject", 1},
        {"StopCommand", 0},    {"SendTerminalKeys", 1}, {"ResizeTerminal", 2}, {"TerminalConsumed", 1},
        {"GetCommandHistory", 0}, {"AnswerTerminalQuery", 1},
        {"OpenLanguageServer", 1}, {"SendToLanguageServer", 2}, {"RestartLanguageServer", 1},
        {"GetLanguageServers", 0}, {"OpenSettingsFile", 0}, {"OpenWebAddress", 1},
        {"GetDebugAdapters", 0}, {"StartDebugSession", 3}, {"SendToDebugAdapter", 2}, {"StopDebugSession", 1},
        {"SetDebugDevice", 1}, {"GetDaemonDevices", 0}, {"LaunchEmulator", 2},
    };
    for (const auto& [name, count] : expected) {
        const Operation* operation = catalogue.find(name);
        ASSERT_NE(operation, nullptr) << name;
        EXPECT_EQ(operation->parameterCount, count) << name;
    }
    // Internal functions are not reachable from the page.
    for (const char* internal : {"startup", "initTerminal", "streamTerminal", "activeProjectPath", "readDir"})
        EXPECT_EQ(catalogue.find(internal), nullptr) << internal;
}

TEST(OutboundQueue, DrainsInOrderInBatchesOfBoundedSize) {
    OutboundQueue queue;
    int wakes = 0;
    // The waker counts how often the queue asks the window to come and drain it.
    queue.setWaker([&] { ++wakes; });
    queue.push("1");
    queue.push("22");
    queue.push("333");
    EXPECT_EQ(wakes, 1);  // only the push into an empty queue wakes the window
    // drain(6) takes items while the batch stays within 6 bytes: "[1,22]" is exactly 6, and adding
    // ",333" would make 10.
    EXPECT_EQ(queue.drain(6), "[1,22]");
    EXPECT_EQ(queue.drain(1), "[333]");  // one item always goes, however large
    // An empty queue drains to an empty string, not to "[]".
    EXPECT_EQ(queue.drain(100), "");
    // The queue is empty again, so this push wakes the window a second time.
    queue.push("4");
    EXPECT_EQ(wakes, 2);
}

TEST(OutboundQueue, APusherWaitsWhileTooMuchIsQueued) {
    // With a limit of 4 bytes, the 5-byte item already exceeds it, so the next push has to wait.
    OutboundQueue queue(4);
    queue.push("12345");
    std::atomic<bool> pushed{false};
    std::thread pusher([&] {
        queue.push("6");
        pushed = true;
    });
    // The pause gives the pusher time to block; pushed still being false shows that it did.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed);
    // Draining frees room, which lets the waiting push finish; join waits for that before the last
    // drain.
    EXPECT_EQ(queue.drain(100), "[12345]");
    pusher.join();
    EXPECT_EQ(queue.drain(100), "[6]");
}

}  // namespace
}  // namespace ketril
