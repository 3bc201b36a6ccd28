#include "shell/toolchain.hpp"

#include "app/text.hpp"
#include "platform/process.hpp"
#include "shell/command_shell.hpp"
#include "shell/shell_dialect.hpp"

namespace ketril {

std::string activeProjectPath(const App& app, std::string_view path) {
    if (!trimUnicodeSpace(path).empty()) return std::string(path);
    if (std::string project = app.projectPath(); !project.empty()) return project;
    return platform::currentDirectory();
}

void RunFlutterCommand(App& app, std::string_view path, std::string_view command) {
    std::string folder = activeProjectPath(app, path);
    if (folder.empty())
        runInFolder(app, std::nullopt, command);
    else
        runInFolder(app, folder, command);
}

void FlutterDoctor(App& app) { ExecuteCommand(app, "flutter doctor -v"); }
void ListDevices(App& app) { ExecuteCommand(app, "flutter devices"); }
void PubGet(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub get"); }
void PubUpgrade(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub upgrade"); }
void PubOutdated(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub outdated"); }
void AnalyzeProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter analyze"); }
void TestProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter test"); }
void FormatProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "dart format ."); }
void CleanProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter clean && flutter pub get"); }
void RepairPubCache(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub cache repair"); }
void RunBuildRunner(App& app, std::string_view path) {
    RunFlutterCommand(app, path, "dart run build_runner build --delete-conflicting-outputs");
}
void OpenDevTools(App& app, std::string_view path) { RunFlutterCommand(app, path, "dart devtools"); }

void RunDebug(App& app, std::string_view path, std::string_view device) {
    // The device id comes from the page, so it is quoted like any other value.
    std::string command = "flutter run -d " + hostShellDialect().quote(unicodeLower(device));
    runInFolder(app, path, command);
}

std::string GetFlutterVersion() {
    platform::CapturedRun run = platform::runAndCapture({"flutter", "--version"});
    if (!run.succeeded) return "Flutter Unknown";
    return run.standardOutput;
}

}  // namespace ketril
