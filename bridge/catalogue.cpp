// Every operation the page can reach, in one table: name, parameter count, handler.
// The features know nothing of the bridge; this file turns their results into replies.

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "bridge/bridge.hpp"
#include "debug/debug_sessions.hpp"
#include "debug/flutter_daemon.hpp"
#include "extensions/extension_catalogue.hpp"
#include "extensions/extension_import.hpp"
#include "extensions/extension_runner.hpp"
#include "installer/download_registry.hpp"
#include "installer/download_task.hpp"
#include "installer/flutter_startup_path.hpp"
#include "installer/tool_catalogue.hpp"
#include "language/language_servers.hpp"
#include "platform/file_manager.hpp"
#include "platform/window_close.hpp"
#include "shell/command_shell.hpp"
#include "shell/devices.hpp"
#include "shell/project_creation.hpp"
#include "shell/release_build.hpp"
#include "shell/toolchain.hpp"
#include "workspace/file_operations.hpp"
#include "workspace/project_files.hpp"
#include "workspace/project_search.hpp"
#include "workspace/project_summary.hpp"
#include "workspace/project_tree.hpp"

namespace ketril {

namespace {

using PathCommand = void (*)(App&, std::string_view);

// Adapts a feature that takes the app and one path into a one-parameter table entry; the function
// pointer is captured by value and called with the first argument, and noResult wraps the call, so
// nothing the feature returns becomes a reply here.
Operation pathOperation(std::string name, PathCommand command) {
    return {std::move(name), 1, noResult([command](App& app, const Arguments& args) { command(app, args[0]); })};
}

// A tree travels as nested objects; no tree travels as null.
Result<Reply> treeReply(std::optional<FileNode> root) {
    // An empty optional becomes a JSON null reply rather than a rejection, so the page must read
    // null as no tree; otherwise the root is moved into toJson.
    if (!root) return Reply{nlohmann::json(nullptr)};
    return Reply{toJson(std::move(*root))};
}

// A count or size sent as text: decimal digits only.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars for an unsigned type takes decimal digits only, with no sign or spaces, and the
    // result is refused when the text is empty, when parsing fails or overflows 64 bits, or when
    // anything follows the digits: "80" gives 80, "80x" and "-1" give nothing, and a run of twenty
    // nines fails as out of range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An operation that resolves with no value, or is rejected with its error's message.
Result<Reply> emptyReply(Result<void> outcome) {
    // A failed outcome passes its error through unchanged; success gives an empty Reply carrying
    // no value.
    if (!outcome) return std::unexpected(outcome.error());
    return Reply{};
}

// A file for the editor: {"kind": "text" | "notUtf8" | "binary", "text", "size"}.
nlohmann::json editorFileJson(EditorFile file) {
    // Any kind other than Text or NotUtf8 is reported as "binary"; text and size are sent for
    // every kind.
    const char* kind = file.kind == EditorFileKind::Text      ? "text"
                       : file.kind == EditorFileKind::NotUtf8 ? "notUtf8"
                                                              : "binary";
    return {{"kind", kind}, {"text", std::move(file.text)}, {"size", file.size}};
}

}  // namespace

// Builds the table the dispatcher works from; each handler reads its arguments by index, from a[0]
// up to one less than the count it is added with, so a count and its handler must be changed
// together.
Catalogue buildCatalogue() {
    Catalogue catalogue;

    // ---- the command shell and the toolchain ----------------------------------------
    catalogue.add({"ExecuteCommand", 1, noResult([](App& app, const Arguments& a) {
                       // The command is recorded before it runs, so it appears in
                       // GetCommandHistory whatever ExecuteCommand then does.
                       app.history().record(a[0]);
                       ExecuteCommand(app, a[0]);
                   })});
    catalogue.add({"GetCommandHistory", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       // The history's lines go out as a JSON array, in the order lines() gives
                       // them.
                       return Reply{nlohmann::json(app.history().lines())};
                   }});
    // StopCommand, SendTerminalKeys and AnswerTerminalQuery forward straight to the shell and
    // resolve through noResult.
    catalogue.add({"StopCommand", 0, noResult([](App& app, const Arguments&) { app.shell().stopCommand(); })});
    catalogue.add({"SendTerminalKeys", 1, noResult([](App& app, const Arguments& a) { app.shell().sendKeys(a[0]); })});
    catalogue.add({"AnswerTerminalQuery", 1, noResult([](App& app, const Arguments& a) { app.shell().answerQuery(a[0]); })});
    catalogue.add({"ResizeTerminal", 2, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto columns = wholeNumber(a[0]);
                       auto rows = wholeNumber(a[1]);
                       // Both values must parse and be at most 65535, which keeps the casts to int
                       // in range: "120" and "40" resize to 120 by 40, while "70000" or "12a" is
                       // refused before the shell is touched; zero passes this check and is left
                       // to resize.
                       if (!columns || !rows || *columns > 0xFFFF || *rows > 0xFFFF) return fail("invalid terminal size");
                       return emptyReply(app.shell().resize(static_cast<int>(*columns), static_cast<int>(*rows)));
                   }});
    catalogue.add({"TerminalConsumed", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto count = wholeNumber(a[0]);
                       // A malformed count is refused without telling the shell anything; a valid
                       // one is passed on as a 64-bit value.
                       if (!count) return fail("invalid character count");
                       app.shell().consumed(*count);
                       return Reply{};
                   }});
    catalogue.add({"CdIntoFolder", 1, noResult([](App& app, const Arguments& a) { CdIntoFolder(app, a[0]); })});
    catalogue.add({"RunFlutterCommand", 2,
                   noResult([](App& app, const Arguments& a) { RunFlutterCommand(app, a[0], a[1]); })});
    catalogue.add({"FlutterDoctor", 0, noResult([](App& app, const Arguments&) { FlutterDoctor(app); })});
    catalogue.add({"ListDevices", 0, noResult([](App& app, const Arguments&) { ListDevices(app); })});
    // These ten operations each take a single path argument and are built through pathOperation.
    catalogue.add(pathOperation("PubGet", PubGet));
    catalogue.add(pathOperation("PubUpgrade", PubUpgrade));
    catalogue.add(pathOperation("PubOutdated", PubOutdated));
    catalogue.add(pathOperation("AnalyzeProject", AnalyzeProject));
    catalogue.add(pathOperation("TestProject", TestProject));
    catalogue.add(pathOperation("FormatProject", FormatProject));
    catalogue.add(pathOperation("CleanProject", CleanProject));
    catalogue.add(pathOperation("RepairPubCache", RepairPubCache));
    catalogue.add(pathOperation("RunBuildRunner", RunBuildRunner));
    catalogue.add(pathOperation("OpenDevTools", OpenDevTools));
    catalogue.add({"RunDebug", 2, noResult([](App& app, const Arguments& a) { RunDebug(app, a[0], a[1]); })});
    catalogue.add({"GetDevices", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       auto devices = GetDevices(app);
                       // A failure to list devices rejects the call with that error; otherwise the
                       // list is converted with toJson.
                       if (!devices) return std::unexpected(devices.error());
                       return Reply{toJson(*devices)};
                   }});
    catalogue.add({"RunOnDevice", 2, noResult([](App& app, const Arguments& a) { RunOnDevice(app, a[0], a[1]); })});
    // The reply is built straight from GetFlutterVersion's value; this operation has no error
    // path.
    catalogue.add({"GetFlutterVersion", 0, [](App& app, const Arguments&) -> Result<Reply> { return Reply{GetFlutterVersion(app)}; }});
    catalogue.add({"BuildPlatform", 2, noResult([](App& app, const Arguments& a) { BuildPlatform(app, a[0], a[1]); })});
    catalogue.add({"CreateProject", 1, noResult([](App& app, const Arguments& a) { CreateProject(app, a[0]); })});

    // ---- the window -------------------------------------------------------------------
    catalogue.add({"AnswerCloseRequest", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       // The answer is parsed before the window is looked up, so a malformed
                       // answer is refused, with its text in the message, even when no window
                       // exists.
                       auto answer = platform::parseCloseAnswer(a[0]);
                       if (!answer) return fail("invalid close answer: " + a[0]);
                       // app.ctx() may be empty, as it is once the window has gone, and the call
                       // then fails instead of going through it.
                       auto ctx = app.ctx();
                       if (!ctx) return fail("there is no window to close");
                       return emptyReply(ctx->answerCloseRequest(*answer));
                   }});

    // The unsaved text of the editor's tabs, kept while it is typed (app/unsaved_texts.hpp).
    catalogue.add({"KeepUnsavedText", 2, [](App& app, const Arguments& a) {
                       // These lambdas have no written return type; it is deduced from emptyReply
                       // as Result<Reply>.
                       return emptyReply(app.unsavedTexts().keep(a[0], a[1]));
                   }});
    catalogue.add({"DropUnsavedText", 1, [](App& app, const Arguments& a) {
                       return emptyReply(app.unsavedTexts().drop(a[0]));
                   }});
    catalogue.add({"GetUnsavedTexts", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       // Starts as an empty array so that with nothing kept the page receives []
                       // rather than null.
                       nlohmann::json list = nlohmann::json::array();
                       for (auto& kept : app.unsavedTexts().all())
                           list.push_back({{"path", std::move(kept.path)}, {"text", std::move(kept.text)}});
                       return Reply{std::move(list)};
                   }});

    // ---- the project tree, file operations and the project summary ------------------
    catalogue.add({"OpenFolder", 0, [](App& app, const Arguments&) { return treeReply(OpenFolder(app)); }});
    catalogue.add({"RefreshFolder", 1, [](App& app, const Arguments& a) { return treeReply(RefreshFolder(app, a[0])); }});
    // The page's own: the tree as deep as it shows at first; it reads deeper folders with
    // ListFolder when they are opened.
    catalogue.add({"OpenFolderToDepth", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       // The depth must be a whole number: "2" passes 2 on, while "-1" or "two" is
                       // refused with the text quoted in the message.
                       auto depth = wholeNumber(a[0]);
                       if (!depth) return fail("invalid depth: " + a[0]);
                       return treeReply(OpenFolderToDepth(app, *depth));
                   }});
    catalogue.add({"RefreshFolderToDepth", 2, [](App& app, const Arguments& a) -> Result<Reply> {
                       // Here the path is the first argument and the depth the second.
                       auto depth = wholeNumber(a[1]);
                       if (!depth) return fail("invalid depth: " + a[1]);
                       return treeReply(RefreshFolderToDepth(app, a[0], *depth));
                   }});
    // Uses no app state; ListFolder gets only the path, and an empty folder gives [].
    catalogue.add({"ListFolder", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       auto nodes = ListFolder(a[0]);
                       if (!nodes) return std::unexpected(nodes.error());
                       nlohmann::json list = nlohmann::json::array();
                       for (auto& node : *nodes) list.push_back(toJson(std::move(node)));
                       return Reply{std::move(list)};
                   }});
    catalogue.add({"ListProjectFiles", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       // The path first passes through activeProjectPath together with the app;
                       // there is no error path, so a listing cut short is reported through
                       // "truncated" rather than as a failure.
                       auto list = ListProjectFiles(activeProjectPath(app, a[0]));
                       return Reply{nlohmann::json{{"files", std::move(list.files)}, {"truncated", list.truncated}}};
                   }});
    catalogue.add({"SearchProject", 3, [](App& app, const Arguments& a) -> Result<Reply> {
                       // Options come from the third argument and are parsed first, so malformed
                       // options reject the call before any search starts.
                       auto options = parseSearchOptions(a[2]);
                       if (!options) return std::unexpected(options.error());
                       return Reply{nlohmann::json(SearchProject(app, a[0], a[1], *options))};
                   }});
    catalogue.add({"CancelSearch", 1, noResult([](App& app, const Arguments& a) { CancelSearch(app, a[0]); })});
    // These file operations use no app state; each passes its arguments on in order and reports
    // only success or the feature's error.
    catalogue.add({"CreateNewFile", 2, [](App&, const Arguments& a) { return emptyReply(CreateNewFile(a[0], a[1])); }});
    catalogue.add({"CreateNewFolder", 2, [](App&, const Arguments& a) { return emptyReply(CreateNewFolder(a[0], a[1])); }});
    catalogue.add({"DeleteItem", 1, [](App&, const Arguments& a) { return emptyReply(DeleteItem(a[0])); }});
    catalogue.add({"RenameItem", 2, [](App&, const Arguments& a) { return emptyReply(RenameItem(a[0], a[1])); }});
    catalogue.add({"SaveFile", 2, [](App&, const Arguments& a) { return emptyReply(SaveFile(a[0], a[1])); }});
    catalogue.add({"ReadFile", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       auto content = ReadFile(a[0]);
                       if (!content) return std::unexpected(content.error());
                       // The content is moved into a JSON string value.
                       return Reply{nlohmann::json(std::move(*content))};
                   }});
    // Unlike ReadFile, this sends the file's kind and size along with its text, through
    // editorFileJson.
    catalogue.add({"ReadFileForEditor", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       auto file = ReadFileForEditor(a[0]);
                       if (!file) return std::unexpected(file.error());
                       return Reply{editorFileJson(std::move(*file))};
                   }});
    catalogue.add({"OpenProjectDirectory", 1,
                   noResult([](App& app, const Arguments& a) { OpenProjectDirectory(app, a[0]); })});
    catalogue.add({"OpenWebAddress", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       // Only the platform's outcome is reported; the address is passed on as
                       // given.
                       return emptyReply(platform::openWebAddress(a[0]));
                   }});
    catalogue.add({"GetProjectSummary", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       return Reply{toJson(GetProjectSummary(app, a[0]))};
                   }});

    // ---- extensions ------------------------------------------------------------------
    catalogue.add({"GetExtensions", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       return Reply{toJson(GetExtensions(app))};
                   }});
    catalogue.add({"InstallExtensionFromFile", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       auto installed = InstallExtensionFromFile(app);
                       if (!installed) return std::unexpected(installed.error());
                       // A cancelled dialog resolves the call with null.
                       if (!*installed) return Reply{nlohmann::json(nullptr)};
                       // The double dereference unwraps first the Result and then the optional
                       // inside it, giving the installed extension.
                       return Reply{toJson(**installed)};
                   }});
    catalogue.add({"RunExtensionCommand", 3, [](App& app, const Arguments& a) {
                       // The three arguments go to RunExtensionCommand in order, and its outcome
                       // decides between an empty reply and a rejection.
                       return emptyReply(RunExtensionCommand(app, a[0], a[1], a[2]));
                   }});

    // ---- the setup wizard -----------------------------------------------------------
    catalogue.add({"GetToolsByVersion", 0, [](App&, const Arguments&) -> Result<Reply> {
                       // Each row travels as an object of texts, in catalogue order.
                       return Reply{nlohmann::json(GetToolsByVersion())};
                   }});
    // Both arguments go to DownloadAndRunTool; no outcome of the download is carried by this
    // call's reply.
    catalogue.add({"DownloadAndRunTool", 2,
                   noResult([](App& app, const Arguments& a) { DownloadAndRunTool(app, a[0], a[1]); })});
    catalogue.add({"CancelDownload", 1, noResult([](App& app, const Arguments& a) { CancelDownload(app, a[0]); })});
    catalogue.add({"AddFlutterToStartup", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       // On success the reply carries whatever AddFlutterToStartup returned; on
                       // failure its error is passed through, and removal below works the same
                       // way.
                       auto said = AddFlutterToStartup(a[0]);
                       if (!said) return std::unexpected(said.error());
                       return Reply{*said};
                   }});
    catalogue.add({"RemoveFlutterFromStartup", 1, [](App&, const Arguments& a) -> Result<Reply> {
                       auto said = RemoveFlutterFromStartup(a[0]);
                       if (!said) return std::unexpected(said.error());
                       return Reply{*said};
                   }});

    // ---- language servers (language/language_servers.hpp) ------------------------------
    catalogue.add({"OpenLanguageServer", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       // languageServers(app) can give an empty handle; every language-server
                       // operation checks it first and fails with the same message rather than
                       // calling through it.
                       auto servers = languageServers(app);
                       if (!servers) return fail("the language servers have stopped: the program is ending");
                       // A failure to open is passed through; the opened value becomes the reply
                       // as it stands.
                       auto opened = servers->open(a[0]);
                       if (!opened) return std::unexpected(opened.error());
                       return Reply{std::move(*opened)};
                   }});
    catalogue.add({"RestartLanguageServer", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto servers = languageServers(app);
                       if (!servers) return fail("the language servers have stopped: the program is ending");
                       // restart answers in the same form as open, so the page can treat both
                       // replies alike.
                       auto opened = servers->restart(a[0]);
                       if (!opened) return std::unexpected(opened.error());
                       return Reply{std::move(*opened)};
                   }});
    catalogue.add({"SendToLanguageServer", 2, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto servers = languageServers(app);
                       if (!servers) return fail("the language servers have stopped: the program is ending");
                       return emptyReply(servers->send(a[0], a[1]));
                   }});
    catalogue.add({"GetLanguageServers", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       auto servers = languageServers(app);
                       if (!servers) return fail("the language servers have stopped: the program is ending");
                       // The table is sent as it stands; once the servers exist this operation
                       // cannot fail.
                       return Reply{servers->table()};
                   }});
    catalogue.add({"OpenSettingsFile", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       auto servers = languageServers(app);
                       if (!servers) return fail("the language servers have stopped: the program is ending");
                       // The settings file's path is the reply, as a JSON string.
                       auto path = servers->openSettingsFile();
                       if (!path) return std::unexpected(path.error());
                       return Reply{nlohmann::json(std::move(*path))};
                   }});

    // ---- debug sessions and devices (debug/debug_sessions.hpp, debug/flutter_daemon.hpp) ----
    catalogue.add({"GetDebugAdapters", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       // The debug operations guard debugSessions(app) the same way, failing each
                       // call when it is empty.
                       auto sessions = debugSessions(app);
                       if (!sessions) return fail("the debug sessions have stopped: the program is ending");
                       return Reply{sessions->table()};
                   }});
    catalogue.add({"StartDebugSession", 3, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto sessions = debugSessions(app);
                       if (!sessions) return fail("the debug sessions have stopped: the program is ending");
                       // The three arguments go to start in order; its value becomes the reply.
                       auto started = sessions->start(a[0], a[1], a[2]);
                       if (!started) return std::unexpected(started.error());
                       return Reply{std::move(*started)};
                   }});
    catalogue.add({"SendToDebugAdapter", 2, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto sessions = debugSessions(app);
                       if (!sessions) return fail("the debug sessions have stopped: the program is ending");
                       return emptyReply(sessions->send(a[0], a[1]));
                   }});
    catalogue.add({"StopDebugSession", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto sessions = debugSessions(app);
                       if (!sessions) return fail("the debug sessions have stopped: the program is ending");
                       return emptyReply(sessions->stopSession(a[0]));
                   }});
    catalogue.add({"SetDebugDevice", 1, [](App& app, const Arguments& a) -> Result<Reply> {
                       auto sessions = debugSessions(app);
                       if (!sessions) return fail("the debug sessions have stopped: the program is ending");
                       // setDevice reports nothing back, so this call always resolves empty once
                       // the sessions exist.
                       sessions->setDevice(a[0]);
                       return Reply{};
                   }});
    catalogue.add({"GetDaemonDevices", 0, [](App& app, const Arguments&) -> Result<Reply> {
                       // flutterDaemon(app) is checked like the other services before devices are
                       // asked for.
                       auto daemon = flutterDaemon(app);
                       if (!daemon) return fail("the Flutter daemon has stopped: the program is ending");
                       auto lists = daemon->devices();
                       if (!lists) return std::unexpected(lists.error());
                       return Reply{std::move(*lists)};
                   }});
    catalogue.add({"LaunchEmulator", 2, [](App& app, const Arguments& a) -> Result<Reply> {
                       // coldBoot must be exactly "true" or "false", checked before the daemon is
                       // looked up; "TRUE" or "1" is refused with ErrorKind::Refused, unlike the
                       // other failures here, which use fail's default kind.
                       if (a[1] != "true" && a[1] != "false")
                           return fail("coldBoot must be \"true\" or \"false\"", ErrorKind::Refused);
                       auto daemon = flutterDaemon(app);
                       if (!daemon) return fail("the Flutter daemon has stopped: the program is ending");
                       // The text becomes a bool only after it has passed the check above.
                       auto launched = daemon->launchEmulator(a[0], a[1] == "true");
                       if (!launched) return std::unexpected(launched.error());
                       return Reply{std::move(*launched)};
                   }});

    // The finished table is returned by value to the caller.
    return catalogue;
}

}  // namespace ketril
