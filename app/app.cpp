#include "app/app.hpp"

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

App::App()
    : m_workingFolder(platform::currentDirectory()),
      m_history(std::make_unique<CommandHistory>(platform::configDirectory())),
      m_tasks(std::make_unique<TaskPool>()),
      m_shell(std::make_unique<ShellSession>(*this)) {}

App::~App() {
    // The shell's readers report through the context, so the shell goes first; then the
    // pool waits for the jobs still under way.
    m_shell->stop();
    m_tasks.reset();
}

void App::startup(std::shared_ptr<WindowContext> ctx) {
    setCtx(std::move(ctx));
    m_shell->start();
}

std::string activeProjectPath(const App& app, std::string_view path) {
    if (!trimUnicodeSpace(path).empty()) return std::string(path);
    if (std::string project = app.projectPath(); !project.empty()) return project;
    return app.workingFolder();
}

}  // namespace ketril
