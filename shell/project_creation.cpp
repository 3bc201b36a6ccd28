#include "shell/project_creation.hpp"

#include <filesystem>
#include <thread>

#include "app/text.hpp"
#include "shell/command_shell.hpp"
#include "shell/shell_dialect.hpp"

namespace ketril {

std::string projectNameFrom(std::string_view name) {
    std::string replaced(name);
    for (char& c : replaced)
        if (c == ' ') c = '_';
    return unicodeLower(replaced);
}

void CreateProject(App& app, std::string_view name) {
    std::thread([&app, name = std::string(name)] {
        std::string projectName = projectNameFrom(name);
        auto ctx = app.ctx();
        std::string parent = ctx ? ctx->chooseFolder("Select Folder") : std::string();
        if (parent.empty() || projectName.empty()) return;

        const ShellDialect& dialect = hostShellDialect();
        runInFolder(app, parent, dialect.projectCreate(projectName));
        std::string projectFolder = (std::filesystem::path(parent) / projectName).string();
        app.setProjectPath(projectFolder);
        runInFolder(app, projectFolder, dialect.creationMessage(projectName));
    }).detach();
}

}  // namespace ketril
