/*
 * Runs one language server process for each pair of project root and language, started on demand
 * from the settings table, and reports their messages and state changes to the page as events. A
 * supervisor thread drains a notice queue: faults and exits posted from each process's callbacks,
 * Retire batches from restart, project changes and stop, and a final Quit. m_openMutex serialises
 * finding and starting servers and is always taken before m_mutex. m_mutex guards the slots, the
 * running map, the queue and the memories of what was already reported. After a crash the server
 * is relaunched through the same path until ServerRestarts refuses; the slot then stays failed
 * until restart is called.
 */
#include "language/language_servers.hpp"

#include "app/framed_process.hpp"
#include "app/terminal_events.hpp"
#include "language/server_program.hpp"
#include "language/server_shutdown.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/user_folders.hpp"

#ifndef KETRIL_VERSION
// Passed on as programVersion, which goes into merging the settings and into the default settings
// text.
#define KETRIL_VERSION "0.0.0"
#endif

namespace ketril {

namespace {

// Settings files larger than 1 MiB (1,048,576 bytes) are not read.
constexpr std::size_t kLargestSettingsFile = 1u << 20;

// A language name as part of a file name: letters, digits, '-' and '_' kept, every
// other byte '_', so that no name reaches outside the logs folder.
std::string fileNamePart(std::string_view language) {
    std::string part;
    // For example, "c++" becomes "c__" and "C#" becomes "C_".
    for (char c : language) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        part.push_back(plain ? c : '_');
    }
    // An empty name still gives a non-empty part, so the log file is named "language-_.log".
    return part.empty() ? std::string("_") : part;
}

}  // namespace

// Shared ownership lets notices, retire threads and send keep a server alive after it has been
// removed from m_slots and m_running.
struct LanguageServers::Server {
    std::string id;
    std::string root;
    LanguageEntry entry;
    std::unique_ptr<FramedProcess> process;
    // Set by handleFault so that handleExit does not report a second "crashed" state for the same
    // end.
    bool faulted = false;  // guarded by the service's mutex
};

std::string fileUri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    if (path.empty() || (path.front() != '/' && path.front() != '\\')) uri.push_back('/');  // C:/...
    for (char c : path) {
        // Unsigned, so that a byte above 0x7F gives hex indexes in 0..15: UTF-8 "é" (0xC3 0xA9)
        // becomes "%C3%A9".
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\') c = '/';
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        // A drive letter's colon stays, as the protocol's clients write it.
        if (plain || (c == ':' && uri.size() == 9)) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[byte >> 4]);
            uri.push_back(kHex[byte & 15]);
        }
    }
    return uri;
}

LanguageServers::LanguageServers(LanguageServersOptions options) : m_options(std::move(options)) {
    // m_supervisor is the last member declared, so every other member is constructed before the
    // thread can touch it; stop, called by the destructor, joins it.
    m_supervisor = std::thread([this] { supervise(); });
}

LanguageServers::~LanguageServers() {
    stop();
}

std::string LanguageServers::settingsPath() const {
    // With no data folder the path is empty. loadTable then merges without a file, and
    // openSettingsFile fails.
    if (m_options.dataFolder.empty()) return {};
    return platform::joinPath(m_options.dataFolder, "settings.json");
}

std::string LanguageServers::logPath(std::string_view language) const {
    if (m_options.dataFolder.empty()) return {};
    return platform::joinPath(platform::joinPath(m_options.dataFolder, "logs"),
                              "language-" + fileNamePart(language) + ".log");
}

// The settings are read anew on every call, so an edit takes effect on the next open, restart,
// relaunch or table without restarting the program.
LanguageTable LanguageServers::loadTable() {
    std::string path = settingsPath();
    LanguageTable table;
    if (path.empty()) {
        table = mergeLanguageSettings(std::nullopt, path, m_options.programVersion);
    } else {
        auto text = platform::readWholeFile(path, kLargestSettingsFile);
        if (text) {
            table = mergeLanguageSettings(*text, path, m_options.programVersion);
        } else {
            table = mergeLanguageSettings(std::nullopt, path, m_options.programVersion);
            // An unreadable file falls back to the built-in servers. The error text is set only
            // when entryStatus reports something at the path, so a missing file stays silent.
            if (platform::entryStatus(path))
                table.settingsError = path + ": the settings file cannot be read (" + text.error().message +
                                      "); the built-in language servers are used until it is fixed";
        }
    }
    bool report = false;
    {
        std::lock_guard lock(m_mutex);
        // A line is printed only when the error text changes to a non-empty one. A repeated error
        // is printed once; once it is cleared and then comes back, it is printed again.
        if (table.settingsError != m_reportedSettingsError) {
            report = !table.settingsError.empty();
            m_reportedSettingsError = table.settingsError;
        }
    }
    // Written after the lock is released, so the terminal callback never runs under m_mutex.
    if (report && m_options.terminalLine) m_options.terminalLine("[language] " + table.settingsError);
    return table;
}

void LanguageServers::emitState(std::string_view server, std::string_view language, std::string_view state,
                                std::string_view detail) {
    // Without an emit callback, states are dropped.
    if (m_options.emit)
        m_options.emit(kLanguageServerStateEvent, nlohmann::json::array({server, language, state, detail}));
}

nlohmann::json LanguageServers::describe(const Server& server) const {
    nlohmann::json reply = {{"server", server.id},
                            {"language", server.entry.language},
                            {"rootPath", server.root},
                            {"rootUri", fileUri(server.root)},
                            {"initializationOptions", server.entry.initializationOptions},
                            {"settings", server.entry.settings},
                            {"fileExtensions", server.entry.fileExtensions},
                            {"openWithServer", server.entry.openWithServer}};
    // "documentSelector" appears only when the entry has one.
    if (server.entry.documentSelector) reply["documentSelector"] = *server.entry.documentSelector;
    return reply;
}

Result<nlohmann::json> LanguageServers::open(std::string_view language) {
    // Held across lookup and launch, so two opens of the same language cannot both find no server
    // and start two. The root is sampled once, so lookup and launch use the same root.
    std::lock_guard openLock(m_openMutex);
    return openLocked(std::string(language), m_options.root ? m_options.root() : std::string());
}

Result<nlohmann::json> LanguageServers::openLocked(const std::string& language, const std::string& root) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return fail("the language servers have stopped: the program is ending");
        auto slot = m_slots.find({root, language});
        if (slot != m_slots.end()) {
            // A running server answers with the same description and id each time. A failed slot
            // returns its stored failure without reading the settings, until restart clears it.
            if (slot->second.current) return describe(*slot->second.current);
            if (slot->second.failed) return fail(slot->second.failure);
        }
    }
    // Checked after the lookup, so an empty root fails only when no slot for it exists.
    if (root.empty()) return fail("no project folder is open to start the " + language + " language server in");
    LanguageTable table = loadTable();
    auto entry = table.entries.find(language);
    if (entry == table.entries.end())
        return fail("No language server is set for \"" + language + "\". Add one under \"languageServers\" in " +
                        (settingsPath().empty() ? std::string("the settings file") : settingsPath()) + ".",
                    ErrorKind::NotFound);
    auto server = launch(entry->second, root);
    if (!server) return std::unexpected(server.error());
    return describe(**server);
}

Result<std::shared_ptr<LanguageServers::Server>> LanguageServers::launch(const LanguageEntry& entry,
                                                                         const std::string& root) {
    const std::string& language = entry.language;
    // Both lookups run before m_mutex is taken, because the shell's search path may wait for the
    // shell.
    std::string searchPath = m_options.shellSearchPath ? m_options.shellSearchPath() : std::string();
    auto program = findServerProgram(language, entry.command.front(), searchPath,
                                     settingsPath().empty() ? std::string("the settings file") : settingsPath());
    auto unavailable = [&](const std::string& message) {
        emitState("", language, "unavailable", message);
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            // m_reportedUnavailable is only added to, so the terminal line appears once per
            // language for the service's lifetime, while the state event is sent every time.
            first = m_reportedUnavailable.insert(language).second;
        }
        if (first && m_options.terminalLine) m_options.terminalLine("[language] " + message);
    };
    if (!program) {
        unavailable(program.error().message);
        return std::unexpected(program.error());
    }

    auto server = std::make_shared<Server>();
    server->root = root;
    server->entry = entry;
    // Held to the end of the launch. A notice posted by the new process's callbacks waits for this
    // lock in post, so the supervisor always finds the server in m_running and its slot.
    std::lock_guard lock(m_mutex);
    if (m_stopped) return fail("the language servers have stopped: the program is ending");
    // The counter is shared by all languages and never reused, e.g. "dart-1", then "python-2". A
    // relaunched server gets a new id, so a late notice or send for the old id finds nothing.
    server->id = language + "-" + std::to_string(++m_started);

    FramedProcessOptions options;
    options.name = "the language server";
    options.argv = entry.command;
    // Only the program is replaced by its resolved path; the other arguments stay as configured.
    options.argv.front() = *program;
    options.workingFolder = root;
    options.logPath = logPath(language);
    std::string id = server->id;
    // The callbacks capture the id, not the Server, so they keep no Server alive.
    options.onMessage = [this, id](std::string body) {
        if (m_options.emit) m_options.emit(kLanguageServerMessageEvent, nlohmann::json::array({id, std::move(body)}));
    };
    // Faults and exits are handed to the supervisor thread instead of being handled on the
    // process's own thread.
    options.onFault = [this, id](std::string reason) { post({Notice::Kind::Fault, id, std::move(reason), {}}); };
    options.onExit = [this, id](std::string status) { post({Notice::Kind::Exit, id, std::move(status), {}}); };
    // Announced before the process can say anything, so that the page knows the id first.
    emitState(id, language, "starting", "");
    auto process = FramedProcess::start(std::move(options));
    // A failed start leaves the slot untouched and not failed, so the next open tries again; the
    // id number is used up.
    if (!process) {
        Error error{"The " + language + " language server cannot start: " + *program + ": " + process.error().message,
                    process.error().kind};
        emitState(id, language, "unavailable", error.message);
        return std::unexpected(error);
    }
    server->process = std::move(*process);
    m_running[server->id] = server;
    // The server is entered in both maps under the same lock, and `failed` is cleared.
    Slot& slot = m_slots[{root, language}];
    slot.current = server;
    slot.failed = false;
    emitState(id, language, "running", "");
    return server;
}

Result<nlohmann::json> LanguageServers::restart(std::string_view language) {
    std::lock_guard openLock(m_openMutex);
    std::string root = m_options.root ? m_options.root() : std::string();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return fail("the language servers have stopped: the program is ending");
        auto slot = m_slots.find({root, std::string(language)});
        if (slot != m_slots.end()) {
            // Clearing `current` and erasing the id makes the old server's Exit notice return
            // early in handleExit. The notice is pushed directly, because post would lock m_mutex
            // a second time.
            if (auto current = std::exchange(slot->second.current, nullptr)) {
                m_running.erase(current->id);
                m_notices.push_back({Notice::Kind::Retire, {}, {}, {current}});
                m_noticed.notify_all();
            }
            // The crash history starts afresh, and the slot is no longer failed, so openLocked
            // launches.
            slot->second.restarts.reset();
            slot->second.failed = false;
        }
    }
    // When no slot existed, this behaves like open.
    return openLocked(std::string(language), root);
}

Result<void> LanguageServers::send(std::string_view server, std::string_view message) {
    std::shared_ptr<Server> target;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(server);
        // The pointer is copied out, so the send runs without m_mutex, and the Server stays alive
        // even if it is retired meanwhile.
        if (found != m_running.end()) target = found->second;
    }
    if (!target) return fail("no language server \"" + std::string(server) + "\" is running", ErrorKind::NotFound);
    return target->process->send(message);
}

nlohmann::json LanguageServers::table() {
    LanguageTable table = loadTable();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [language, entry] : table.entries) list.push_back(toJson(entry));
    return {{"languageServers", std::move(list)},
            {"settingsError", table.settingsError.empty() ? nlohmann::json(nullptr) : nlohmann::json(table.settingsError)}};
}

Result<std::string> LanguageServers::openSettingsFile() {
    std::string path = settingsPath();
    if (path.empty()) return fail("there is no configuration folder to keep the settings file in");
    // An existing file is returned as it is and never overwritten.
    if (platform::entryStatus(path)) return path;
    if (auto made = platform::createFolderTree(m_options.dataFolder); !made) return std::unexpected(made.error());
    if (auto written = platform::replacePrivateFileContent(path, defaultSettingsText(m_options.programVersion)); !written)
        return std::unexpected(written.error());
    return path;
}

// The new root is not used here; the next open asks m_options.root. Every slot is dropped, failed
// ones and crash counts included, and the running servers are stopped in one Retire notice.
void LanguageServers::projectChanged(const std::string&) {
    std::lock_guard openLock(m_openMutex);
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    Notice retire{Notice::Kind::Retire, {}, {}, {}};
    for (auto& [key, slot] : m_slots)
        if (slot.current) retire.servers.push_back(std::move(slot.current));
    m_slots.clear();
    m_running.clear();
    // No notice is queued when nothing was running.
    if (retire.servers.empty()) return;
    m_notices.push_back(std::move(retire));
    m_noticed.notify_all();
}

void LanguageServers::stop() {
    {
        std::lock_guard openLock(m_openMutex);
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        m_stopped = true;
        Notice retire{Notice::Kind::Retire, {}, {}, {}};
        for (auto& [key, slot] : m_slots)
            if (slot.current) retire.servers.push_back(std::move(slot.current));
        m_slots.clear();
        m_running.clear();
        m_notices.push_back(std::move(retire));
        // Quit is queued behind the Retire and any pending notices, so the supervisor stops every
        // server before it returns.
        m_notices.push_back({Notice::Kind::Quit, {}, {}, {}});
        m_noticed.notify_all();
    }
    // Joined after both locks are released, because the supervisor needs m_mutex to take its
    // notices.
    if (m_supervisor.joinable()) m_supervisor.join();
}

void LanguageServers::post(Notice notice) {
    std::lock_guard lock(m_mutex);
    m_notices.push_back(std::move(notice));
    m_noticed.notify_all();
}

void LanguageServers::supervise() {
    for (;;) {
        Notice notice;
        {
            std::unique_lock lock(m_mutex);
            // The handlers below run without m_mutex held.
            m_noticed.wait(lock, [&] { return !m_notices.empty(); });
            notice = std::move(m_notices.front());
            m_notices.pop_front();
        }
        switch (notice.kind) {
            case Notice::Kind::Fault: handleFault(notice.server, notice.detail); break;
            case Notice::Kind::Exit: handleExit(notice.server); break;
            case Notice::Kind::Retire: retire(notice.servers); break;
            case Notice::Kind::Quit: return;
        }
    }
}

void LanguageServers::handleFault(const std::string& id, const std::string& reason) {
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(id);
        // An id that is no longer running, because it was retired or replaced, is ignored.
        if (found == m_running.end()) return;
        server = found->second;
        server->faulted = true;
    }
    emitState(id, server->entry.language, "error",
              "The " + server->entry.language + " language server broke the protocol: " + reason +
                  ". It was ended and counts as a crash.");
    // Its end arrives as an Exit notice, handled as a crash.
    server->process->finish();
}

void LanguageServers::handleExit(const std::string& id) {
    std::shared_ptr<Server> server;
    bool again = false;
    std::string failure;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(id);
        if (found == m_running.end()) return;  // asked to end, or already replaced
        server = found->second;
        // The server is removed from m_running even when its slot has moved on to a newer server.
        m_running.erase(found);
        auto slot = m_slots.find({server->root, server->entry.language});
        if (slot == m_slots.end() || slot->second.current != server) return;
        slot->second.current.reset();
        // mayRestart records this crash and decides whether one more start is allowed.
        again = slot->second.restarts.mayRestart();
        if (!again) {
            slot->second.failed = true;
            failure = "The " + server->entry.language + " language server stopped " +
                      std::to_string(ServerRestarts::kMostCrashes + 1) + " times within " +
                      std::to_string(ServerRestarts::kCrashWindow.count()) +
                      " minutes and is not started again; restart it when the cause is fixed (its log: " +
                      logPath(server->entry.language) + ").";
            slot->second.failure = failure;
        }
    }
    // Called outside m_mutex, since finishing the process may wait.
    server->process->finish();
    const std::string& language = server->entry.language;
    if (!server->faulted) {
        std::string status = server->process->exitStatus();
        std::string detail = "The " + language + " language server ended by itself (" +
                             (status.empty() ? std::string("exit status 0") : status) + ")";
        if (std::string problem = server->process->streamProblem(); !problem.empty()) detail += "; " + problem;
        emitState(id, language, "crashed", detail + ".");
    }
    if (!again) {
        emitState(id, language, "failed", failure);
        return;
    }
    emitState(id, language, "restarting", "");
    // Taken only after m_mutex has been released, keeping the order of m_openMutex before m_mutex.
    std::lock_guard openLock(m_openMutex);
    {
        // The project may have changed, or a restart by hand come first.
        std::lock_guard lock(m_mutex);
        auto slot = m_slots.find({server->root, language});
        // No relaunch happens when the service has stopped, the project changed and the slot is
        // gone, or a restart by hand has already set `current`.
        if (m_stopped || slot == m_slots.end() || slot->second.current) return;
    }
    LanguageTable table = loadTable();
    auto entry = table.entries.find(language);
    (void)launch(entry != table.entries.end() ? entry->second : server->entry, server->root);
}

void LanguageServers::retire(const std::vector<std::shared_ptr<Server>>& servers) {
    // Side by side, so that servers that do not answer cost the bounded waits once, not
    // once each; every thread is joined before the next notice.
    std::vector<std::thread> stoppers;
    for (const auto& server : servers) {
        stoppers.emplace_back([this, server] {
            shutdownServer(*server->process, m_options.replyWait, m_options.exitWait);
            // Each stopper sends its own "stopped" state, so the order across servers is not
            // fixed.
            emitState(server->id, server->entry.language, "stopped", "");
        });
    }
    for (auto& stopper : stoppers) stopper.join();
}

std::shared_ptr<LanguageServers> languageServers(App& app) {
    auto service = app.service("language", [&app]() -> std::shared_ptr<AppService> {
        LanguageServersOptions options;
        // With no configuration folder, dataFolder stays empty: no settings file and no logs.
        if (std::string config = platform::configDirectory(); !config.empty())
            options.dataFolder = platform::joinPath(config, "KetrilBuilder");
        options.programVersion = KETRIL_VERSION;
        // These callbacks capture the App by reference, so they need it alive while the service
        // runs. A null context drops the event.
        options.emit = [&app](std::string_view name, const nlohmann::json& data) {
            if (auto context = app.ctx()) context->emitEvent(name, data);
        };
        options.terminalLine = [&app](std::string_view line) { emitTerminalLine(app.ctx(), line); };
        options.root = [&app] { return activeProjectPath(app, ""); };
        options.shellSearchPath = [&app] { return app.shell().searchPath(); };
        return std::make_shared<LanguageServers>(std::move(options));
    });
    // The factory for "language" only makes LanguageServers, so the cast holds; a null service
    // stays null.
    return std::static_pointer_cast<LanguageServers>(service);
}

}  // namespace ketril
