#pragma once

// The one application object. All back-end state shared between tasks lives in its four
// fields; each is read and replaced as a whole value.

#include <memory>
#include <string>

#include "app/guarded.hpp"
#include "app/window_context.hpp"
#include "platform/process.hpp"
#include "shell/shell_input.hpp"

namespace ketril {

class App {
public:
    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The start-up hook: stores the window context, then starts the command shell.
    void startup(std::shared_ptr<WindowContext> ctx);

    // `ctx`: the window context, set once by `startup`.
    [[nodiscard]] std::shared_ptr<WindowContext> ctx() const { return m_ctx.get(); }
    void setCtx(std::shared_ptr<WindowContext> ctx) { m_ctx.set(std::move(ctx)); }

    // `stdin`: the command shell's input writer; empty until the shell has started.
    // (The C library reserves the name stdin for a macro, hence the longer name.)
    [[nodiscard]] std::shared_ptr<ShellInput> shellStdin() const { return m_stdin.get(); }

    // `shell`: the command shell process, set together with its input writer.
    [[nodiscard]] std::shared_ptr<platform::ChildProcess> shell() const { return m_shell.get(); }

    void setShell(std::shared_ptr<ShellInput> input, std::shared_ptr<platform::ChildProcess> process) {
        m_stdin.set(std::move(input));
        m_shell.set(std::move(process));
    }

    // `projectPath`: the project folder last opened or created; empty at start.
    [[nodiscard]] std::string projectPath() const { return m_projectPath.get(); }
    void setProjectPath(std::string path) { m_projectPath.set(std::move(path)); }

private:
    Guarded<std::shared_ptr<WindowContext>> m_ctx;
    Guarded<std::shared_ptr<ShellInput>> m_stdin;
    Guarded<std::shared_ptr<platform::ChildProcess>> m_shell;
    Guarded<std::string> m_projectPath;
};

}  // namespace ketril
