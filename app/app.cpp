/*
 * Holds the application's shared state and owns its background parts: the shell, the task pool,
 * named services and the project folder watcher. Changes of the project path or working folder go
 * through changeRoot, which tells every service only when the folder that activeProjectPath falls
 * back to really moves. Services are made on demand and stopped together, after which none can be
 * made again.
 */
#include "app/app.hpp"

#include "app/project_listing.hpp"
#include "app/terminal_events.hpp"
#include "base/utf8.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

// Members are built in declaration order, and m_shell is declared last, so the shell receives an
// App whose other members already exist.
App::App()
    : m_workingFolder(platform::currentDirectory()),
      m_history(std::make_unique<CommandHistory>(platform::configDirectory())),
      m_unsavedTexts(platform::configDirectory()),
      m_tasks(std::make_unique<TaskPool>()),
      m_shell(std::make_unique<ShellSession>(*this)) {}

App::~App() {
    // The services' processes report through the context and may still be asked for the
    // shell's search path, so they end first.
    stopServices();
    // The watcher and the shell's readers report through the context, so they go first;
    // then the pool waits for the jobs still under way.
    stopWatching();
    m_shell->stop();
    m_tasks.reset();
}

void App::startup(std::shared_ptr<WindowContext> ctx) {
    setCtx(std::move(ctx));
    m_shell->start();
}

void App::setProjectPath(std::string path) {
    changeRoot([&] { m_projectPath.set(std::move(path)); });
}

void App::setWorkingFolder(std::string path) {
    changeRoot([&] { m_workingFolder.set(std::move(path)); });
}

void App::changeRoot(const std::function<void()>& update) {
    std::lock_guard rootLock(m_rootMutex);
    // Both readings pass an empty path, so they give the project, else the working folder: with
    // project "/p" set, a new working folder still reads "/p" and no service is told.
    std::string before = activeProjectPath(*this, "");
    update();
    std::string after = activeProjectPath(*this, "");
    if (after == before) return;
    // The services are copied out and called without m_servicesMutex, so a service's
    // projectChanged may call service() without locking a mutex its own thread already holds.
    std::vector<std::shared_ptr<AppService>> services;
    {
        std::lock_guard lock(m_servicesMutex);
        for (const auto& [name, service] : m_services) services.push_back(service);
    }
    for (const auto& service : services) service->projectChanged(after);
}

std::shared_ptr<AppService> App::service(const std::string& name,
                                         const std::function<std::shared_ptr<AppService>()>& make) {
    std::lock_guard lock(m_servicesMutex);
    if (m_servicesStopped) return nullptr;
    auto& slot = m_services[name];
    // make runs under m_servicesMutex, so it must not call service() or stopServices(); a null
    // result leaves the slot empty and the next call tries make again.
    if (!slot) slot = make();
    return slot;
}

void App::stopServices() {
    std::map<std::string, std::shared_ptr<AppService>, std::less<>> services;
    {
        std::lock_guard lock(m_servicesMutex);
        m_servicesStopped = true;
        // Swapping empties the map, so a second call stops nothing and each service is stopped
        // once, outside the lock.
        services.swap(m_services);
    }
    for (const auto& [name, service] : services) service->stop();
}

void App::watchProject(const std::string& root) {
    platform::FolderWatcherOptions options;
    options.root = platform::cleanPath(root);
    // The folders the tree lists are the ones followed, links and skips alike.
    options.subfolders = [](const std::string& folder) {
        std::vector<std::string> folders;
        for (auto& entry : listProjectEntries(folder))
            if (entry.isDir) folders.push_back(std::move(entry.path));
        return folders;
    };
    options.skipName = [](std::string_view name) { return isSkippedEntryName(name); };
    options.onFoldersChanged = [this](std::vector<std::string> folders) {
        if (auto context = ctx()) context->emitEvent("tree_changed", nlohmann::json::array({std::move(folders)}));
    };
    options.onFileChanged = [this](std::string file) {
        if (auto context = ctx()) context->emitEvent("file_changed", nlohmann::json::array({std::move(file)}));
    };
    options.onProblem = [this](std::string message) { emitTerminalLine(ctx(), "[terminal] " + message); };

    std::unique_ptr<platform::FolderWatcher> previous;
    auto started = platform::FolderWatcher::start(std::move(options));
    // On failure the previous watcher is still replaced, by nothing, so the old project is no
    // longer followed.
    if (!started) emitTerminalLine(ctx(), "[terminal] the tree does not follow the disk: " + started.error().message);
    {
        std::lock_guard lock(m_watcherMutex);
        previous = std::exchange(m_watcher, started ? std::move(*started) : nullptr);
    }
    // Joined outside the lock: its thread may be reporting at this moment.
}

void App::stopWatching() {
    std::unique_ptr<platform::FolderWatcher> previous;
    // previous is declared before the lock, so it is destroyed after the lock is released and the
    // old watcher ends without m_watcherMutex held.
    std::lock_guard lock(m_watcherMutex);
    previous = std::move(m_watcher);
}

bool App::waitUntilWatching(std::chrono::milliseconds timeout) {
    // The lock is held through the wait, so watchProject and stopWatching block until it ends;
    // with no watcher the answer is false.
    std::lock_guard lock(m_watcherMutex);
    return m_watcher && m_watcher->waitUntilWatching(timeout);
}

std::string activeProjectPath(const App& app, std::string_view path) {
    // A path of only spaces counts as blank; a non-blank path is returned as given, spaces and
    // all.
    if (!trimUnicodeSpace(path).empty()) return std::string(path);
    if (std::string project = app.projectPath(); !project.empty()) return project;
    return app.workingFolder();
}

}  // namespace ketril
