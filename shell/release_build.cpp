#include "shell/release_build.hpp"

#include <filesystem>
#include <thread>

#include "app/terminal_events.hpp"
#include "app/text.hpp"
#include "shell/command_shell.hpp"
#include "shell/shell_dialect.hpp"

namespace ketril {

std::string debugInfoFolder(std::string_view projectPath) {
    return (std::filesystem::path(projectPath) / "build" / "debug-info").string();
}

std::string releaseCommand(std::string_view target, std::string_view folder) {
    const ShellDialect& dialect = hostShellDialect();
    if (target == "web") return "flutter build web --release --base-href=./";
    std::string splitInfo = dialect.splitDebugInfo(folder);
    if (target == "ios") return "flutter build ios --release --no-codesign --obfuscate " + splitInfo;
    if (target == "apk" || target == "appbundle" || target == "linux" || target == "macos" || target == "windows")
        return "flutter build " + std::string(target) + " --release --obfuscate " + splitInfo;
    // Any other target is passed on for the Flutter tool to judge; it comes from the page,
    // so it is quoted.
    return "flutter build " + dialect.quote(target) + " --release --obfuscate " + splitInfo;
}

void BuildPlatform(App& app, std::string_view path, std::string_view platform) {
    std::thread([&app, path = std::string(path), platform = std::string(platform)] {
        std::string target = unicodeLower(platform);
        emitTerminalLine(app.ctx(), ">> [RELEASE] Building Secured: " + target);
        std::string folder = debugInfoFolder(path);
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        runInFolder(app, path, releaseCommand(target, folder));
        emitTerminalLine(app.ctx(), ">> Build command sent to shell.");
    }).detach();
}

}  // namespace ketril
