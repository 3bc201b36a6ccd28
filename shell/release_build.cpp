/*
 * Builds the release command for one target and runs it in the shell on a background task, after
 * making the folder that receives split-off debug symbols. The target is lower-cased before the
 * command is chosen, and the project's own folder is where the shell runs the command.
 */
#include "shell/release_build.hpp"

#include <filesystem>

#include "app/terminal_events.hpp"
#include "base/utf8.hpp"
#include "platform/letter_case.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

// Example: "/home/u/app" gives "/home/u/app/build/debug-info", joined with the platform's
// separator.
std::string debugInfoFolder(std::string_view projectPath) {
    return (std::filesystem::path(projectPath) / "build" / "debug-info").string();
}

std::string releaseCommand(std::string_view target, std::string_view folder) {
    const platform::ShellDialect& dialect = platform::hostShellDialect();
    // A web build gets no debug-symbol folder, and "--base-href=./" makes its pages load their
    // files by relative paths.
    if (target == "web") return "flutter build web --release --base-href=./";
    std::string splitInfo = dialect.splitDebugInfo(folder);
    // iOS is built without code signing, so the build can finish without signing set up on this
    // machine.
    if (target == "ios") return "flutter build ios --release --no-codesign --obfuscate " + splitInfo;
    // These names are pasted in unquoted, so only exact lower-case matches take this branch. "APK"
    // would fall through to the quoted case if the caller had not lower-cased it.
    if (target == "apk" || target == "appbundle" || target == "linux" || target == "macos" || target == "windows")
        return "flutter build " + std::string(target) + " --release --obfuscate " + splitInfo;
    // Any other target is passed on for the Flutter tool to judge; it comes from the page,
    // so it is quoted.
    return "flutter build " + dialect.quote(target) + " --release --obfuscate " + splitInfo;
}

// The lambda captures its own copies of both strings because the caller's views may be gone by the
// time the task runs.
void BuildPlatform(App& app, std::string_view path, std::string_view targetName) {
    app.tasks().run([&app, path = std::string(path), platformName = std::string(targetName)] {
        std::string target = platform::unicodeLower(platformName);
        emitTerminalLine(app.ctx(), ">> [RELEASE] Building Secured: " + target);
        std::string folder = debugInfoFolder(path);
        // A folder that cannot be made does not stop the build; the Flutter tool then reports the
        // problem.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        // `path` is used as given, with no fallback to the active project.
        app.shell().run(releaseCommand(target, folder), path);
        emitTerminalLine(app.ctx(), ">> Build command sent to shell.");
    });
}

}  // namespace ketril
