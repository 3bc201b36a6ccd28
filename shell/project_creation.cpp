#include "shell/project_creation.hpp"

#include <filesystem>

#include "base/utf8.hpp"
#include "platform/letter_case.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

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
        // the success message is printed only when the project was made.
        std::string create = dialect.projectCreate(projectName);
        app.shell().runLine(create, dialect.andThen(dialect.inFolder(parent, create),
                                                    dialect.inFolder(projectFolder, dialect.creationMessage(projectName))));
        app.setProjectPath(projectFolder);
        app.setWorkingFolder(projectFolder);
    });
}

}  // namespace ketril
