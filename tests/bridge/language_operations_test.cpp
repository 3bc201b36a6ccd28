/*
 * Runs the language-server operations against a real App whose settings file defines a language
 * "stand", served by a python3 script that records each message it receives. The constructor
 * writes that file into the configuration folder and sets the project path before any call; on
 * Windows it does nothing, and SetUp skips the test. Tests follow a server from opening, through
 * messages both ways, to its stop when the project changes or the App is destroyed. They read
 * state events from the recorder and methods from the script's record.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "tests/extensions/extension_fixtures.hpp"
#include "tests/language/language_fixture.hpp"

namespace ketril {
namespace {

using nlohmann::json;
using testing::ConfigHome;
using testing::PageRecorder;
using testing::TempFolder;

// The language-server operations as the page reaches them, on a real App: the settings
// file in its configuration folder, the stand-in server as the language "stand".
class LanguageOperations : public ::testing::Test {
protected:
    LanguageOperations() {
        // GTEST_SKIP belongs in SetUp, so the constructor only returns early and leaves the
        // fixture empty.
        if (testing::onWindows()) return;
        std::filesystem::create_directories(project());
        // The --record argument makes the script log each received message to record.jsonl, which
        // receivedMethods reads back.
        testing::writeFile(config.path() / "KetrilBuilder" / "settings.json",
                           json{{"languageServers",
                                 {{"stand", {{"command", {"python3", testing::standInScript(), "--record", record().string()}},
                                             {"fileExtensions", {".st"}}}}}}}
                               .dump());
        app->setCtx(page.ctx);
        // The project path becomes the server's root, which OpenLanguageServer reports back as
        // rootPath.
        app->setProjectPath(project().string());
    }
    void SetUp() override {
        if (testing::onWindows()) GTEST_SKIP() << "the stand-in server runs through python3";
    }

    std::filesystem::path project() const { return scratch.path() / "project"; }
    std::filesystem::path record() const { return scratch.path() / "record.jsonl"; }

    json call(const std::string& op, const json& args) {
        std::int64_t id = ++m_lastId;
        dispatcher->receive(json{{"id", id}, {"op", op}, {"args", args}}.dump());
        json reply = page.waitForReply(id);
        EXPECT_FALSE(reply.is_null()) << op;
        return reply;
    }

    // Every event of `name` the page has received so far, in order.
    std::vector<json> events(const std::string& name) {
        // Items are kept in m_seen, so events taken from the recorder by an earlier call are still
        // found by a later one.
        for (auto& item : page.items()) m_seen.push_back(std::move(item));
        std::vector<json> found;
        for (const auto& item : m_seen)
            if (item.value("k", "") == "e" && item.value("n", "") == name) found.push_back(item["d"]);
        return found;
    }

    ConfigHome config;
    TempFolder scratch;
    PageRecorder page;
    // App and Dispatcher are held by pointer so a test can destroy them, dispatcher first, and
    // watch the servers stop.
    std::unique_ptr<App> app = std::make_unique<App>();
    Catalogue catalogue = buildCatalogue();
    std::unique_ptr<Dispatcher> dispatcher = std::make_unique<Dispatcher>(*app, catalogue, page.queue);

private:
    std::int64_t m_lastId = 0;
    std::vector<json> m_seen;
};

TEST_F(LanguageOperations, APageOpensTalksToAndLosesAServerOnAChangeOfProject) {
    json table = call("GetLanguageServers", json::array())["v"];
    EXPECT_EQ(table["settingsError"], nullptr);
    // Two rows are listed, and the settings file's stand is the second.
    ASSERT_EQ(table["languageServers"].size(), 2u);
    EXPECT_EQ(table["languageServers"][1]["language"], "stand");

    json opened = call("OpenLanguageServer", json::array({"stand"}));
    ASSERT_TRUE(opened["ok"]) << opened.dump();
    const std::string id = opened["v"]["server"];
    EXPECT_EQ(opened["v"]["rootPath"], project().string());
    // The states went out before the reply, so the page knows the id when the call resolves.
    auto states = events("language_server_state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], json({id, "stand", "starting", ""}));
    EXPECT_EQ(states[1], json({id, "stand", "running", ""}));

    // The message is passed on as raw text; the reply only confirms sending, and the server's
    // answer arrives later as an event.
    ASSERT_TRUE(call("SendToLanguageServer", json::array({id, R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})"}))["ok"]);
    ASSERT_TRUE(testing::eventually([&] { return !events("language_server_message").empty(); }));
    auto message = events("language_server_message")[0];
    EXPECT_EQ(message[0], id);
    // The server's answer carries the request's id 7 back inside its message text.
    EXPECT_EQ(json::parse(message[1].get<std::string>())["id"], 7);

    json refused = call("SendToLanguageServer", json::array({"stand-404", "{}"}));
    EXPECT_FALSE(refused["ok"]);
    // An unknown server id is rejected, with the id quoted in the message.
    EXPECT_EQ(refused["err"], "no language server \"stand-404\" is running");

    // Changing the project stops the server opened for the old root; the stopped state arrives
    // later, so the test polls for it.
    app->setProjectPath(scratch.path().string());
    EXPECT_TRUE(testing::eventually([&] {
        auto all = events("language_server_state");
        return all.back() == json({id, "stand", "stopped", ""});
    }));
    auto methods = testing::receivedMethods(record());
    // The server received exactly initialize, then shutdown and exit, in that order.
    EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "shutdown", "exit"}));

    json path = call("OpenSettingsFile", json::array());
    EXPECT_EQ(path["v"], (config.path() / "KetrilBuilder" / "settings.json").string());
}

TEST_F(LanguageOperations, TheProgramsEndStopsItsServers) {
    json opened = call("OpenLanguageServer", json::array({"stand"}));
    ASSERT_TRUE(opened["ok"]) << opened.dump();
    // The record is read right after destruction without polling, so the App's destructor must
    // have shut the server down by then.
    dispatcher.reset();
    app.reset();
    // No initialize appears here because this test sent none.
    EXPECT_EQ(testing::receivedMethods(record()), (std::vector<std::string>{"shutdown", "exit"}));
    EXPECT_EQ(events("language_server_state").back(), json({opened["v"]["server"], "stand", "stopped", ""}));
}

}  // namespace
}  // namespace ketril
