#pragma once

// The one application object. All back-end state shared between tasks lives in its
// fields; each is read and replaced as a whole value. It owns the services that run in
// the background (the command shell, the task pool), so destroying it stops them.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_service.hpp"
#include "app/cancel_flags.hpp"
#include "app/command_history.hpp"
#include "app/shell_session.hpp"
#include "app/unsaved_texts.hpp"
#include "app/window_context.hpp"
#include "base/guarded.hpp"
#include "platform/folder_watcher.hpp"
#include "base/task_pool.hpp"

namespace ketril {

// A text kept with the time it was made, for results reused for a short while.
struct CachedText {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

class App {
public:
    App();
    // Stops the shell and waits for every background task to end.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The start-up hook: stores the window context, then starts the command shell.
    void startup(std::shared_ptr<WindowContext> ctx);

    // `ctx`: the window context, set once by `startup`.
    [[nodiscard]] std::shared_ptr<WindowContext> ctx() const { return m_ctx.get(); }
    void setCtx(std::shared_ptr<WindowContext> ctx) { m_ctx.set(std::move(ctx)); }

    // The command shell: the only writer of the shell's input.
    [[nodiscard]] ShellSession& shell() { return *m_shell; }

    // The lines typed into the terminal's input line, kept across restarts.
    [[nodiscard]] CommandHistory& history() { return *m_history; }

    // `projectPath`: the project folder last opened or created; empty at start.
    [[nodiscard]] std::string projectPath() const { return m_projectPath.get(); }
    // Tells the services when the folder the features work in changes.
    void setProjectPath(std::string path);

    // The folder operations fall back to: the process's working directory at start,
    // then the folder last opened or created. The process's own working directory is
    // never changed, so no thread can see it move under a relative path.
    [[nodiscard]] std::string workingFolder() const { return m_workingFolder.get(); }
    void setWorkingFolder(std::string path);

    // The service named `name`, made by `make` on first use and kept until the App goes;
    // nothing once the App is stopping its services.
    [[nodiscard]] std::shared_ptr<AppService> service(const std::string& name,
                                                      const std::function<std::shared_ptr<AppService>()>& make);
    // Stops every service (also done by the destructor); later calls of service() get nothing.
    void stopServices();

    // The unsaved text of the editor's tabs, kept for the page across its own restarts
    // and the program's.
    [[nodiscard]] const UnsavedTexts& unsavedTexts() const { return m_unsavedTexts; }

    // Background jobs (release builds, project creation, downloads) run here; the pool
    // bounds its threads, and the App waits for the jobs when it is destroyed.
    [[nodiscard]] TaskPool& tasks() { return *m_tasks; }

    // The last output of the device query, reused for a few seconds.
    [[nodiscard]] std::optional<CachedText> deviceList() const { return m_deviceList.get(); }
    void setDeviceList(CachedText list) { m_deviceList.set(std::move(list)); }

    // The flags of the page's cancellable jobs (text searches).
    [[nodiscard]] CancelFlags& cancelFlags() { return m_cancelFlags; }

    // Follows the project folder `root` on disk in place of any project followed before:
    // "tree_changed" [[folders]] for folders whose entries changed, "file_changed" [path]
    // for files written, and a "[terminal] " line when following it ends or is limited.
    void watchProject(const std::string& root);
    // Stops following the project on disk.
    void stopWatching();
    // Waits until the project's folders are followed (for tests and benchmarks).
    [[nodiscard]] bool waitUntilWatching(std::chrono::milliseconds timeout);

private:
    // Tells the services when the folder that a change of `update` leaves differs.
    void changeRoot(const std::function<void()>& update);

    Guarded<std::shared_ptr<WindowContext>> m_ctx;
    Guarded<std::string> m_projectPath;
    Guarded<std::string> m_workingFolder;
    CancelFlags m_cancelFlags;
    Guarded<std::optional<CachedText>> m_deviceList;
    std::unique_ptr<CommandHistory> m_history;
    UnsavedTexts m_unsavedTexts;
    std::unique_ptr<TaskPool> m_tasks;
    std::unique_ptr<ShellSession> m_shell;
    std::mutex m_watcherMutex;
    std::unique_ptr<platform::FolderWatcher> m_watcher;
    std::mutex m_servicesMutex;
    std::map<std::string, std::shared_ptr<AppService>, std::less<>> m_services;
    bool m_servicesStopped = false;
    std::mutex m_rootMutex;  // one change of the root at a time, so services see them in order
};

// The folder an operation works on: `path` when it is not blank, else the project last
// opened or created, else the working folder (empty text if unknown).
std::string activeProjectPath(const App& app, std::string_view path);

}  // namespace ketril
