/*
 * Sends fixed Flutter and Dart command lines to the shell, each through RunFlutterCommand in the
 * folder resolved from the page's path. RunDebug uses the given path directly instead.
 * GetFlutterVersion does not go through the shell: it runs the tool directly, found first on the
 * search path the shell reported and then on the process's own.
 */
#include "shell/toolchain.hpp"

#include "base/utf8.hpp"
#include "platform/letter_case.hpp"
#include "platform/process.hpp"
#include "platform/shell_dialect.hpp"
#include "shell/command_shell.hpp"

namespace ketril {

// When activeProjectPath resolves to nothing, the command runs in whatever folder the shell is
// already in.
void RunFlutterCommand(App& app, std::string_view path, std::string_view command) {
    std::string folder = activeProjectPath(app, path);
    if (folder.empty())
        app.shell().run(command);
    else
        app.shell().run(command, folder);
}

// These two go through ExecuteCommand with no folder change, because neither needs a project.
void FlutterDoctor(App& app) { ExecuteCommand(app, "flutter doctor -v"); }
void ListDevices(App& app) { ExecuteCommand(app, "flutter devices"); }
void PubGet(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub get"); }
void PubUpgrade(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub upgrade"); }
void PubOutdated(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub outdated"); }
void AnalyzeProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter analyze"); }
void TestProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter test"); }
void FormatProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "dart format ."); }
// The shell evaluates "&&", so pub get runs only if clean exits with status 0.
void CleanProject(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter clean && flutter pub get"); }
void RepairPubCache(App& app, std::string_view path) { RunFlutterCommand(app, path, "flutter pub cache repair"); }
void RunBuildRunner(App& app, std::string_view path) {
    RunFlutterCommand(app, path, "dart run build_runner build --delete-conflicting-outputs");
}
void OpenDevTools(App& app, std::string_view path) { RunFlutterCommand(app, path, "dart devtools"); }

// The id is lower-cased before it is quoted.
void RunDebug(App& app, std::string_view path, std::string_view device) {
    // The device id comes from the page, so it is quoted like any other value.
    std::string command = "flutter run -d " + platform::hostShellDialect().quote(platform::unicodeLower(device));
    // The command always gets a folder here, even when `path` is blank.
    app.shell().run(command, path);
}

// Both failure paths, tool not found and run failed, give the same "Flutter Unknown". The caller
// therefore cannot tell them apart.
std::string GetFlutterVersion(App& app) {
    std::string flutter;
    if (std::string searchPath = app.shell().searchPath(); !searchPath.empty())
        flutter = platform::findOnSearchPath("flutter", searchPath);
    if (flutter.empty()) flutter = platform::findOnSearchPath("flutter");
    if (flutter.empty()) return "Flutter Unknown";
    auto version = platform::runAndCapture({flutter, "--version"});
    if (!version) return "Flutter Unknown";
    // The captured output is returned unchanged, trailing line feed included.
    return std::move(*version);
}

}  // namespace ketril
