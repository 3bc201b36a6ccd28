/*
 * Drives the extension operations through the real catalogue and dispatcher, as the page calls
 * them. The fixture sets up a configuration folder, a recorder for page traffic, an App and a
 * capture of the text sent to the App's shell. It numbers each call from 1, so replies can be
 * matched by id. Tests cover listing the extensions as JSON, installing one from a file picked in
 * a dialog, and running an extension command.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "tests/extensions/extension_fixtures.hpp"

namespace ketril {
namespace {

using nlohmann::json;
using testing::CapturedShellInput;
using testing::ConfigHome;
using testing::eventually;
using testing::PageRecorder;

// The extension operations as the page reaches them: through the dispatcher, with the
// call rules of the bridge applied.
class ExtensionOperations : public ::testing::Test {
protected:
    ExtensionOperations() {
        app.setCtx(page.ctx);
    }

    json call(const std::string& op, const json& args) {
        // Ids start at 1 in each test, which the literal expected replies below rely on.
        std::int64_t id = ++m_lastId;
        dispatcher.receive(json{{"id", id}, {"op", op}, {"args", args}}.dump());
        json reply = page.waitForReply(id);
        EXPECT_FALSE(reply.is_null()) << op;
        return reply;
    }

    ConfigHome config;
    PageRecorder page;
    App app;
    CapturedShellInput shell{app};
    Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher{app, catalogue, page.queue};

private:
    std::int64_t m_lastId = 0;
};

TEST_F(ExtensionOperations, GetExtensionsResolvesWithTheCatalogueAsJson) {
    json reply = call("GetExtensions", json::array());
    ASSERT_TRUE(reply["ok"]) << reply;
    ASSERT_EQ(reply["v"].size(), 4u);
    const json& first = reply["v"][0];
    EXPECT_EQ(first["id"], "ketril.flutter.essentials");
    EXPECT_EQ(first["builtIn"], true);
    EXPECT_EQ(first["commands"][0], json::parse(R"({"id":"doctor","title":"Flutter Doctor","command":"flutter doctor -v",
        "icon":"fa-stethoscope","requiresProject":false,"unsupported":false,"note":""})"));
    // One extra argument fails the count check for an operation that takes none.
    EXPECT_FALSE(call("GetExtensions", json::array({"extra"}))["ok"]);
}

TEST_F(ExtensionOperations, InstallResolvesWithTheRecordOrNull) {
    // No dialog answer has been given, so install resolves with null instead of rejecting; this is
    // call id 1.
    EXPECT_EQ(call("InstallExtensionFromFile", json::array()), json::parse(R"({"k":"r","id":1,"ok":true,"v":null})"));

    testing::writeBytes(config.path() / "in.json", R"({"id":"x","name":"X","builtIn":true,"commands":[{"id":"c","command":"echo"}]})");
    page.dialogs.answer((config.path() / "in.json").string());
    json installed = call("InstallExtensionFromFile", json::array());
    ASSERT_TRUE(installed["ok"]) << installed;
    EXPECT_EQ(installed["v"]["id"], "x");
    // The file claims builtIn true, yet the installed record says false, so a file cannot mark
    // itself built in.
    EXPECT_EQ(installed["v"]["builtIn"], false);

    page.dialogs.answer((config.path() / "missing.json").string());
    json refused = call("InstallExtensionFromFile", json::array());
    EXPECT_FALSE(refused["ok"]);
    // The error only has to contain the system's missing-file text, so it is matched as a
    // substring.
    EXPECT_NE(refused["err"].get<std::string>().find(testing::missingFileMessage()), std::string::npos) << refused;
}

TEST_F(ExtensionOperations, RunExtensionCommandTakesThreeTextsAndRejectsWithItsMessage) {
    json ran = call("RunExtensionCommand", json::array({"ketril.flutter.essentials", "pub-get", "/p"}));
    // Running a command yields no value, so the reply has no v key.
    EXPECT_EQ(ran, json::parse(R"({"k":"r","id":1,"ok":true})"));
    // The command runs inside the given folder, and the expected shell text differs by system in
    // its quoting.
    EXPECT_EQ(shell.readLines(1),
              (std::vector<std::string>{testing::bySystem("cd -- '/p' && flutter pub get", "cd /d \"/p\" && flutter pub get")}));

    // A null third argument is accepted as empty text; the unknown command id alone causes the
    // rejection.
    json missing = call("RunExtensionCommand", json::array({"ketril.flutter.essentials", "nope", nullptr}));
    EXPECT_EQ(missing["err"], "extension command not found");
    // A call with the wrong number of arguments never runs the operation.
    EXPECT_FALSE(call("RunExtensionCommand", json::array({"ketril.flutter.essentials", "doctor"}))["ok"]);
    // Reading nothing for 100 ms shows that the two refused calls wrote nothing to the shell.
    EXPECT_EQ(shell.readFor(std::chrono::milliseconds(100)), "");
}

}  // namespace
}  // namespace ketril
