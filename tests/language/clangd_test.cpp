// A real language server that runs here, clangd, driven through the feature as the page
// drives a server: configured in the settings file, initialized, a broken file opened,
// completion and a definition asked for, and stopped on a change of project.

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "tests/language/language_fixture.hpp"

namespace ketril::testing {
namespace {

using nlohmann::json;

class LanguageClangd : public ::testing::Test {
protected:
    void SetUp() override {
        if (platform::findOnSearchPath("clangd").empty()) GTEST_SKIP() << "clangd is not installed (Debian: clangd)";
        const auto project = fixture.project();
        writeFile(project / "compile_flags.txt", "-std=c11\n-Wall\n");
        writeFile(project / "numbers.h", "#pragma once\n\nint add_numbers(int first, int second);\n");
        writeFile(project / "numbers.c", "#include \"numbers.h\"\n\nint add_numbers(int first, int second) {\n"
                                         "    return first + second;\n}\n");
        writeFile(fixture.dataFolder() / "settings.json",
                  json{{"languageServers",
                        {{"c", {{"command", {"clangd", "--log=error", "--background-index=false"}},
                                {"fileExtensions", {".c", ".h"}}}}}}}
                      .dump());
    }

    // Sends a request and waits for its answer.
    json request(LanguageServers& servers, const std::string& id, int number, const std::string& method, json params) {
        json message = {{"jsonrpc", "2.0"}, {"id", number}, {"method", method}, {"params", std::move(params)}};
        EXPECT_TRUE(servers.send(id, message.dump()));
        return fixture.waitForMessage(id, [&](const json& m) { return m.value("id", json()) == number; }, 30s);
    }

    LanguageFixture fixture;
};

TEST_F(LanguageClangd, DiagnosticsCompletionAndDefinitionThroughTheFeatureThenAPoliteStop) {
    LanguageServers& servers = fixture.start();
    auto opened = servers.open("c");
    ASSERT_TRUE(opened) << opened.error().message;
    const std::string id = (*opened)["server"];
    EXPECT_EQ((*opened)["fileExtensions"], json({".c", ".h"}));

    json initialized = request(servers, id, 1, "initialize",
                               {{"processId", nullptr},
                                {"rootUri", (*opened)["rootUri"]},
                                {"capabilities", {{"textDocument", {{"publishDiagnostics", json::object()}}}}}});
    ASSERT_TRUE(initialized.contains("result")) << initialized.dump();
    EXPECT_TRUE(initialized["result"]["capabilities"].contains("completionProvider"));
    ASSERT_TRUE(servers.send(id, R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));

    // A broken file: a missing semicolon before the closing brace on line 7.
    const std::string mainUri = fileUri((fixture.project() / "main.c").string());
    const std::string text = "#include \"numbers.h\"\n\nint main(void) {\n    int sum = add_numbers(1, 2);\n"
                             "    add_\n    missing_function();\n    return sum\n}\n";
    json open = {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                 {"params", {{"textDocument", {{"uri", mainUri}, {"languageId", "c"}, {"version", 1}, {"text", text}}}}}};
    ASSERT_TRUE(servers.send(id, open.dump()));
    json diagnostics = fixture.waitForMessage(id, [&](const json& m) {
        return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == mainUri &&
               !m["params"]["diagnostics"].empty();
    }, 60s);
    ASSERT_FALSE(diagnostics.is_null()) << "no diagnostics for the broken file";
    bool missingSemicolon = false;
    for (const auto& diagnostic : diagnostics["params"]["diagnostics"])
        missingSemicolon = missingSemicolon || (diagnostic["severity"] == 1 && diagnostic["range"]["start"]["line"] == 7);
    EXPECT_TRUE(missingSemicolon) << diagnostics.dump();

    // Completion after "add_" offers the header's function.
    json completion = request(servers, id, 2, "textDocument/completion",
                              {{"textDocument", {{"uri", mainUri}}}, {"position", {{"line", 4}, {"character", 8}}}});
    ASSERT_TRUE(completion.contains("result")) << completion.dump();
    EXPECT_NE(completion["result"].dump().find("add_numbers"), std::string::npos) << completion.dump();

    // The definition of add_numbers is in another file of the project.
    json definition = request(servers, id, 3, "textDocument/definition",
                              {{"textDocument", {{"uri", mainUri}}}, {"position", {{"line", 3}, {"character", 16}}}});
    ASSERT_TRUE(definition.contains("result")) << definition.dump();
    std::string places = definition["result"].dump();
    EXPECT_TRUE(places.find(fileUri((fixture.project() / "numbers.c").string())) != std::string::npos ||
                places.find(fileUri((fixture.project() / "numbers.h").string())) != std::string::npos)
        << places;

    // A change of project: shutdown answered, exit, process gone, then "stopped".
    fixture.changeProject(fixture.scratch().string());
    json stopped = fixture.waitForState(id, "stopped", 30s);
    EXPECT_FALSE(stopped.is_null());
    EXPECT_TRUE(fixture.waitForState(id, "crashed", 0s).is_null()) << "a stop is no crash";
    EXPECT_FALSE(servers.send(id, "{}"));
}

}  // namespace
}  // namespace ketril::testing
