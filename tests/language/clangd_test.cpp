// A real language server that runs here, clangd, driven through the feature as the page
// drives a server: configured in the settings file, initialized, a broken file opened,
// completion and a definition asked for, and stopped on a change of project; hover,
// references and rename of a function across its files; formatting and a quick fix.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "tests/language/language_fixture.hpp"

namespace ketril::testing {
namespace {

using nlohmann::json;

// Applies LSP text edits (ranges in the original text, ASCII only) the way an editor does.
std::string applyEdits(std::string text, json edits) {
    auto offset = [&](const json& position) {
        std::size_t at = 0;
        for (int line = 0; line < position["line"].get<int>(); ++line) at = text.find('\n', at) + 1;
        return at + position["character"].get<std::size_t>();
    };
    std::vector<json> ordered(edits.begin(), edits.end());
    std::sort(ordered.begin(), ordered.end(), [](const json& a, const json& b) {
        return std::pair(a["range"]["start"]["line"].get<int>(), a["range"]["start"]["character"].get<int>()) >
               std::pair(b["range"]["start"]["line"].get<int>(), b["range"]["start"]["character"].get<int>());
    });
    for (const auto& edit : ordered) {
        std::size_t start = offset(edit["range"]["start"]), end = offset(edit["range"]["end"]);
        text.replace(start, end - start, edit["newText"].get<std::string>());
    }
    return text;
}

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

    // Starts clangd through the feature and initializes it with `capabilities`; the server's id.
    std::string startInitialized(LanguageServers& servers, const json& capabilities) {
        auto opened = servers.open("c");
        EXPECT_TRUE(opened) << opened.error().message;
        if (!opened) return {};
        const std::string id = (*opened)["server"];
        json initialized = request(servers, id, 1, "initialize",
                                   {{"processId", nullptr}, {"rootUri", (*opened)["rootUri"]},
                                    {"capabilities", capabilities}});
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump();
        EXPECT_TRUE(servers.send(id, R"({"jsonrpc":"2.0","method":"initialized","params":{}})"));
        return id;
    }

    // Opens a document of the project as the editor would and waits until clangd has
    // published its diagnostics, after which it answers requests on the whole file; the
    // document's URI and that publishDiagnostics message.
    std::pair<std::string, json> openDocument(LanguageServers& servers, const std::string& id,
                                              const std::string& name, const std::string& text) {
        const std::string uri = fileUri((fixture.project() / name).string());
        json open = {{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                     {"params", {{"textDocument", {{"uri", uri}, {"languageId", "c"}, {"version", 1}, {"text", text}}}}}};
        EXPECT_TRUE(servers.send(id, open.dump()));
        json diagnostics = fixture.waitForMessage(id, [&](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
        }, 60s);
        EXPECT_FALSE(diagnostics.is_null()) << "no diagnostics published for " << name;
        return {uri, diagnostics};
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

// The positions of every location in a references answer, as "file line:character".
std::vector<std::string> places(const json& locations, const std::filesystem::path& project) {
    std::vector<std::string> found;
    for (const auto& location : locations)
        for (const char* name : {"main.c", "numbers.c", "numbers.h"})
            if (location["uri"] == fileUri((project / name).string()))
                found.push_back(std::string(name) + " " + location["range"]["start"]["line"].dump() + ":" +
                                location["range"]["start"]["character"].dump());
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(LanguageClangd, HoverReferencesAndRenameOfAFunctionAcrossItsFiles) {
    LanguageServers& servers = fixture.start();
    const std::string id = startInitialized(servers, {{"textDocument", {{"publishDiagnostics", json::object()}}}});
    ASSERT_FALSE(id.empty());
    // Every file with the function in it is open, as tabs would be: without a background
    // index clangd knows only the references in the files it has been given (with the
    // header closed, its declaration is left out of references and rename).
    const std::string mainText = "#include \"numbers.h\"\n\nint main(void) {\n    return add_numbers(1, 2);\n}\n";
    auto [mainUri, mainDiagnostics] = openDocument(servers, id, "main.c", mainText);
    const std::string numbersUri =
        openDocument(servers, id, "numbers.c", readFileText(fixture.project() / "numbers.c")).first;
    const std::string headerUri =
        openDocument(servers, id, "numbers.h", readFileText(fixture.project() / "numbers.h")).first;
    EXPECT_EQ(mainDiagnostics["params"]["diagnostics"], json::array()) << mainDiagnostics.dump();
    const json onTheCall = {{"textDocument", {{"uri", mainUri}}}, {"position", {{"line", 3}, {"character", 14}}}};

    // Hover over the call shows the function's signature.
    json hover = request(servers, id, 2, "textDocument/hover", onTheCall);
    ASSERT_TRUE(hover.contains("result") && hover["result"].is_object()) << hover.dump();
    EXPECT_NE(hover["result"]["contents"].dump().find("int add_numbers(int first, int second)"), std::string::npos)
        << hover.dump();

    // References: the call, the definition and the declaration, each in its own file.
    json withDeclaration = onTheCall;
    withDeclaration["context"] = {{"includeDeclaration", true}};
    json references = request(servers, id, 3, "textDocument/references", withDeclaration);
    ASSERT_TRUE(references.contains("result") && references["result"].is_array()) << references.dump();
    EXPECT_EQ(places(references["result"], fixture.project()),
              (std::vector<std::string>{"main.c 3:11", "numbers.c 2:4", "numbers.h 2:4"}))
        << references.dump();

    // Rename: one WorkspaceEdit with the new name in the three files, nowhere else.
    json rename = request(servers, id, 4, "textDocument/rename",
                          {{"textDocument", {{"uri", mainUri}}}, {"position", onTheCall["position"]},
                           {"newName", "sum_numbers"}});
    ASSERT_TRUE(rename.contains("result") && rename["result"].contains("changes")) << rename.dump();
    const json& changes = rename["result"]["changes"];
    EXPECT_EQ(changes.size(), 3u) << rename.dump();
    for (const std::string& uri : {mainUri, numbersUri, headerUri}) {
        ASSERT_TRUE(changes.contains(uri)) << uri << " untouched: " << rename.dump();
        ASSERT_FALSE(changes[uri].empty()) << rename.dump();
        for (const auto& edit : changes[uri]) EXPECT_EQ(edit["newText"], "sum_numbers") << rename.dump();
    }
    EXPECT_EQ(applyEdits(mainText, changes[mainUri]),
              "#include \"numbers.h\"\n\nint main(void) {\n    return sum_numbers(1, 2);\n}\n");
    EXPECT_EQ(applyEdits(readFileText(fixture.project() / "numbers.c"), changes[numbersUri]),
              "#include \"numbers.h\"\n\nint sum_numbers(int first, int second) {\n    return first + second;\n}\n");
    EXPECT_EQ(applyEdits(readFileText(fixture.project() / "numbers.h"), changes[headerUri]),
              "#pragma once\n\nint sum_numbers(int first, int second);\n");
}

TEST_F(LanguageClangd, FormattingOfABadlyIndentedFileAndAQuickFixForAMissingSemicolon) {
    // The style is the project's own, not whatever a folder above the fixture may hold.
    writeFile(fixture.project() / ".clang-format", "BasedOnStyle: LLVM\n");
    LanguageServers& servers = fixture.start();
    // Without code action literals clangd offers its fixes as commands only.
    const json codeActions = {{"codeActionLiteralSupport", {{"codeActionKind", {{"valueSet", json::array({"quickfix"})}}}}}};
    const std::string id = startInitialized(
        servers, {{"textDocument", {{"publishDiagnostics", json::object()}, {"codeAction", codeActions}}}});
    ASSERT_FALSE(id.empty());

    const std::string messy = "int   twice(int value)\n{\nreturn value*2;\n      }\n";
    const std::string messyUri = openDocument(servers, id, "messy.c", messy).first;
    json formatting = request(servers, id, 2, "textDocument/formatting",
                              {{"textDocument", {{"uri", messyUri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
    ASSERT_TRUE(formatting.contains("result") && formatting["result"].is_array()) << formatting.dump();
    EXPECT_FALSE(formatting["result"].empty());
    EXPECT_EQ(applyEdits(messy, formatting["result"]), "int twice(int value) { return value * 2; }\n")
        << formatting.dump();

    // A declaration without its semicolon: an error (placed on the next token) whose fix
    // inserts the semicolon at the end of the declaration.
    const std::string broken = "int one(void) {\n    int x = 1\n    return x;\n}\n";
    auto [brokenUri, published] = openDocument(servers, id, "broken.c", broken);
    json missingSemicolon;
    for (const auto& diagnostic : published["params"]["diagnostics"])
        if (diagnostic["severity"] == 1 && diagnostic.value("code", "") == "expected_semi_declaration")
            missingSemicolon = diagnostic;
    ASSERT_FALSE(missingSemicolon.is_null()) << published.dump();
    json actions = request(servers, id, 3, "textDocument/codeAction",
                           {{"textDocument", {{"uri", brokenUri}}},
                            {"range", missingSemicolon["range"]},
                            {"context", {{"diagnostics", json::array({missingSemicolon})}, {"only", json::array({"quickfix"})}}}});
    ASSERT_TRUE(actions.contains("result") && actions["result"].is_array()) << actions.dump();
    json fix;
    for (const auto& action : actions["result"])
        if (action.value("kind", "") == "quickfix" && action.contains("edit")) fix = action;
    ASSERT_FALSE(fix.is_null()) << "no quick fix offered: " << actions.dump();
    EXPECT_EQ(applyEdits(broken, fix["edit"]["changes"][brokenUri]),
              "int one(void) {\n    int x = 1;\n    return x;\n}\n")
        << fix.dump();
}

}  // namespace
}  // namespace ketril::testing
