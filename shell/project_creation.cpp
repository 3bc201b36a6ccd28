#include "shell/project_creation.hpp"

#include <filesystem>

#include "app/terminal_events.hpp"
#include "base/utf8.hpp"
#include "platform/letter_case.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

namespace {

// The back end opened a project by itself: data [folder].
constexpr std::string_view kProjectOpenedEvent = "project_opened";

}  // namespace

std::string projectNameFrom(std::string_view name) {
    std::string replaced(name);
    for (char& c : replaced)
        if (c == ' ') c = '_';
    return platform::unicodeLower(replaced);
}

void CreateProject(App& app, std::string_view name) {
    app.tasks().run([&app, name = std::string(name)] {
        std::string projectName = projectNameFrom(name);
        auto ctx = app.ctx();
        if (!ctx) return;
        auto chosen = ctx->chooseFolder("Select Folder");
        if (!chosen || chosen->empty() || projectName.empty()) return;
        const std::string& parent = *chosen;

        const platform::ShellDialect& dialect = platform::hostShellDialect();
        std::string projectFolder = (std::filesystem::path(parent) / projectName).string();
        // One line: a second line would be typed into `flutter create` while it runs, and
        // the success message is printed only when the project was made. The line ends in
        // the project's folder, so the shell is there once it has succeeded.
        std::string create = dialect.projectCreate(projectName);
        auto status = app.shell().runLineToEnd(
            create, dialect.andThen(dialect.inFolder(parent, create),
                                    dialect.inFolder(projectFolder, dialect.creationMessage(projectName))));
        if (!status) {
            // A refused line has said why already.
            if (status.error().kind != ErrorKind::Busy)
                emitTerminalLine(app.ctx(), "[SYSTEM] The new project was not opened: " + status.error().message + ".");
            return;
        }
        if (*status != 0) {
            emitTerminalLine(app.ctx(), "[SYSTEM] Project creation failed (exit status " + std::to_string(*status) +
                                            "); the new project was not opened.");
            return;
        }
        app.setProjectPath(projectFolder);
        app.setWorkingFolder(projectFolder);
        // The tree follows the new project on disk, and the page loads it as after Open Folder.
        app.watchProject(projectFolder);
        if (auto context = app.ctx()) context->emitEvent(kProjectOpenedEvent, nlohmann::json::array({projectFolder}));
    });
}

}  // namespace ketril
