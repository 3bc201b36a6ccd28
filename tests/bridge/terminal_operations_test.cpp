/*
 * Drives the terminal operations through the real catalogue and dispatcher: running typed
 * commands, the command history kept in the configuration folder, and the number checks on resize
 * and consumed counts. The App and Dispatcher are held by pointer so that restart can replace
 * both, as after a program restart, and show what persists in command_history.json.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "bridge/bridge.hpp"
#include "tests/extensions/extension_fixtures.hpp"

namespace ketril {
namespace {

using nlohmann::json;
using testing::CapturedShellInput;
using testing::ConfigHome;
using testing::PageRecorder;

// The terminal's operations as the page reaches them, with the bridge's call rules.
class TerminalOperations : public ::testing::Test {
protected:
    TerminalOperations() { app->setCtx(page.ctx); }

    json call(const std::string& op, const json& args) {
        std::int64_t id = ++m_lastId;
        dispatcher->receive(json{{"id", id}, {"op", op}, {"args", args}}.dump());
        json reply = page.waitForReply(id);
        EXPECT_FALSE(reply.is_null()) << op;
        return reply;
    }
    // A new App, as after a restart of the program.
    void restart() {
        // The dispatcher goes first because it holds a reference to the old App.
        dispatcher.reset();
        app = std::make_unique<App>();
        app->setCtx(page.ctx);
        // The new dispatcher refers to the new App, and the catalogue is reused.
        dispatcher = std::make_unique<Dispatcher>(*app, catalogue, page.queue);
    }

    ConfigHome config;
    PageRecorder page;
    std::unique_ptr<App> app = std::make_unique<App>();
    Catalogue catalogue = buildCatalogue();
    std::unique_ptr<Dispatcher> dispatcher = std::make_unique<Dispatcher>(*app, catalogue, page.queue);

private:
    std::int64_t m_lastId = 0;
};

TEST_F(TerminalOperations, TypedCommandsAreKeptNewestLastAcrossRestarts) {
    // The capture is attached before any command runs, so all their text can be read back.
    CapturedShellInput shell(*app);
    // The blank line is still sent to the shell, making four writes, but it is not recorded in the
    // history.
    for (const char* line : {"flutter doctor", "   ", "ls -la", "echo 'x'"}) call("ExecuteCommand", json::array({line}));
    EXPECT_EQ(shell.readLines(4).size(), 4u);
    const json expected = json::array({"flutter doctor", "ls -la", "echo 'x'"});
    EXPECT_EQ(call("GetCommandHistory", json::array())["v"], expected);

    restart();
    EXPECT_EQ(call("GetCommandHistory", json::array())["v"], expected);
    // The history survives the restart because it is written to this file.
    EXPECT_TRUE(std::filesystem::is_regular_file(config.path() / "KetrilBuilder" / "command_history.json"));
}

TEST_F(TerminalOperations, TheHistoryKeepsTheLast500Lines) {
    // 505 entries are over the 500 limit, so the five oldest, command 0 to command 4, are dropped
    // and command 5 comes first.
    for (int i = 0; i < 505; ++i) app->history().record("command " + std::to_string(i));
    restart();
    json lines = call("GetCommandHistory", json::array())["v"];
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front(), "command 5");
    EXPECT_EQ(lines.back(), "command 504");
}

TEST_F(TerminalOperations, ADamagedHistoryFileStartsAnEmptyHistory) {
    std::filesystem::create_directories(config.path() / "KetrilBuilder");
    // The file exists but holds damaged contents, which is the case checked here.
    std::ofstream(config.path() / "KetrilBuilder" / "command_history.json") << "{not json";
    EXPECT_EQ(call("GetCommandHistory", json::array())["v"], json::array());
    // Recording after the damaged read replaces the file, so the restart loads only "fresh".
    app->history().record("fresh");
    restart();
    EXPECT_EQ(call("GetCommandHistory", json::array())["v"], json::array({"fresh"}));
}

TEST_F(TerminalOperations, SizesAndCountsMustBeWholeNumbers) {
    struct Case {
        const char* op;
        json args;
        bool ok;
    };
    // Sizes must be positive whole numbers that fit; zero, words, negatives and an eleven-digit
    // value are refused, and counts refuse fractions and null.
    const Case cases[] = {
        {"ResizeTerminal", json::array({"120", "40"}), true},  {"ResizeTerminal", json::array({"0", "40"}), false},
        {"ResizeTerminal", json::array({"wide", "40"}), false}, {"ResizeTerminal", json::array({"-3", "40"}), false},
        {"ResizeTerminal", json::array({"99999999999", "1"}), false},
        {"TerminalConsumed", json::array({"1048576"}), true},  {"TerminalConsumed", json::array({"1.5"}), false},
        {"TerminalConsumed", json::array({nullptr}), false},
        // Without a running command there is nothing to stop or type into.
        {"StopCommand", json::array(), true},                  {"SendTerminalKeys", json::array({"r"}), true},
    };
    for (const auto& c : cases) {
        json reply = call(c.op, c.args);
        EXPECT_EQ(reply["ok"], c.ok) << c.op << " " << c.args << " " << reply;
    }
    // Refused sizes report one fixed message.
    EXPECT_EQ(call("ResizeTerminal", json::array({"0", "1"}))["err"], "invalid terminal size");
}

}  // namespace
}  // namespace ketril
