/*
 * Runs one debug adapter process per session and relays its messages to the page. `start` checks
 * the mode, the root, the table entry, the file to debug and the program. Then, under the mutex,
 * it gives the session an id and starts a FramedProcess whose message callback emits straight to
 * the page, while its fault and exit callbacks post Notices. One supervisor thread takes the
 * Notices in order: faults and exits remove the session from m_running, and retire notices (from
 * stopSession, projectChanged and stop) end the listed sessions. Sessions are shared pointers, so
 * one taken out of m_running lives on until its notice is handled.
 */
#include "debug/debug_sessions.hpp"

#include <filesystem>

#include "app/framed_process.hpp"
#include "app/program_search.hpp"
#include "app/terminal_events.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/shell_dialect.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

namespace {

// The size limit, in bytes, passed to readWholeFile for the settings file: 1u << 20 = 1,048,576.
constexpr std::size_t kLargestSettingsFile = 1u << 20;

// A language name as part of a file name: letters, digits, '-' and '_' kept, every
// other byte '_', so that no name reaches outside the logs folder.
std::string fileNamePart(std::string_view language) {
    std::string part;
    for (char c : language) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        part.push_back(plain ? c : '_');
    }
    // An empty language gives "_" rather than an empty part; for example, "c++" gives "c__", so
    // its log is logs/debug-c__.log.
    return part.empty() ? std::string("_") : part;
}

// The launch arguments' variables and what they stand for.
struct Variables {
    std::string workspaceFolder;
    std::string file;
};

constexpr std::string_view kFolderVariable = "${workspaceFolder}";
constexpr std::string_view kFileVariable = "${file}";

// Whether some text of `value` names `variable`.
bool mentions(const nlohmann::json& value, std::string_view variable) {
    // Only string values are searched: iterating a JSON object visits its values, so keys, numbers
    // and booleans never count as mentioning a variable.
    if (value.is_string()) return value.get_ref<const std::string&>().find(variable) != std::string::npos;
    if (value.is_structured())
        for (const auto& item : value)
            if (mentions(item, variable)) return true;
    return false;
}

// Replaces the variables in every text of `value` (keys are left alone) in one pass, so
// that what a variable stands for is never read again as a variable; other "${...}"
// stay as they are. The values are plain text handed to the adapter, never to a shell.
void fillVariables(nlohmann::json& value, const Variables& variables) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        std::string filled;
        std::size_t from = 0;
        // The search always runs on the original text, never on `filled`, so substituted values
        // are not scanned again. For example, "${workspaceFolder}/${x}" with the folder "/p" gives
        // "/p/${x}".
        for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", from)) {
            filled.append(text, from, at - from);
            std::string_view rest = std::string_view(text).substr(at);
            if (rest.starts_with(kFolderVariable)) {
                filled += variables.workspaceFolder;
                from = at + kFolderVariable.size();
            } else if (rest.starts_with(kFileVariable)) {
                filled += variables.file;
                from = at + kFileVariable.size();
            } else {
                filled += "${";
                from = at + 2;
            }
        }
        filled.append(text, from);
        value = std::move(filled);
    } else if (value.is_structured()) {
        for (auto& item : value) fillVariables(item, variables);
    }
}

// The file to debug as an absolute, clean path: `file` taken from `root` when relative,
// which must then stay inside it; an absolute path must name a file that exists. The
// reason it cannot be used otherwise.
Result<std::string> fileToDebug(std::string_view file, const std::string& root) {
    // Whether the path is absolute follows the host's own path rules through std::filesystem.
    const bool absolute = std::filesystem::path(std::string(file)).is_absolute();
    std::string path = absolute ? platform::cleanPath(file) : platform::joinPath(root, file);
    const std::string inside = platform::cleanPath(root);
    // A relative file must land strictly below the root. Checking the prefix alone would accept
    // "/proj-old/a" for the root "/proj", so a separator must follow the root. The length test
    // rejects the root itself.
    if (!absolute && !(path.size() > inside.size() && path.starts_with(inside) &&
                       (path[inside.size()] == '/' || path[inside.size()] == '\\')))
        return fail("the file to debug, " + std::string(file) + ", is outside the project " + root, ErrorKind::Refused);
    // Absolute paths skip the inside-the-root test and are only required to exist; a missing entry
    // and a folder both fail as NotFound.
    auto status = platform::entryStatus(path);
    if (!status || status->isDirectory)
        return fail("the file to debug, " + path + ", does not exist or is not a file", ErrorKind::NotFound);
    return path;
}

}  // namespace

struct DebugSessions::Session {
    std::string id;
    std::string root;
    std::string language;
    std::unique_ptr<FramedProcess> process;
    bool faulted = false;  // guarded by the service's mutex
};

DebugSessions::DebugSessions(DebugSessionsOptions options) : m_options(std::move(options)) {
    // The supervisor runs from construction until stop() queues Quit; every Notice is handled on
    // this one thread.
    m_supervisor = std::thread([this] { supervise(); });
}

DebugSessions::~DebugSessions() {
    // stop() returns early once m_stopped is set, so an earlier explicit stop makes this call do
    // nothing.
    stop();
}

std::string DebugSessions::settingsPath() const {
    // With no data folder there is no settings path, and loadTable then uses only the built-in
    // entries.
    if (m_options.dataFolder.empty()) return {};
    return platform::joinPath(m_options.dataFolder, "settings.json");
}

std::string DebugSessions::logPath(std::string_view language) const {
    if (m_options.dataFolder.empty()) return {};
    return platform::joinPath(platform::joinPath(m_options.dataFolder, "logs"), "debug-" + fileNamePart(language) + ".log");
}

void DebugSessions::line(const std::string& text) {
    if (m_options.terminalLine) m_options.terminalLine("[debug] " + text);
}

DebugAdapterTable DebugSessions::loadTable() {
    std::string path = settingsPath();
    DebugAdapterTable table;
    if (path.empty()) {
        table = mergeDebugAdapterSettings(std::nullopt, path);
    } else {
        // The file is read again on every call, so edits to the settings take effect at the next
        // table() or start() without a restart.
        auto text = platform::readWholeFile(path, kLargestSettingsFile);
        if (text) {
            table = mergeDebugAdapterSettings(*text, path);
        } else {
            table = mergeDebugAdapterSettings(std::nullopt, path);
            // A file that does not exist is simply no settings; only a file that exists but cannot
            // be read is reported.
            if (platform::entryStatus(path))
                table.settingsError = path + ": the settings file cannot be read (" + text.error().message +
                                      "); the built-in debug adapters are used until it is fixed";
        }
    }
    // An error is written to the terminal only when it differs from the last one seen, so repeated
    // table() calls do not repeat it. Clearing it resets the record, so the same error is shown
    // again if it comes back. The line is written after the lock is released, so the terminal
    // callback never runs while m_mutex is held.
    bool report = false;
    {
        std::lock_guard lock(m_mutex);
        if (table.settingsError != m_reportedSettingsError) {
            report = !table.settingsError.empty();
            m_reportedSettingsError = table.settingsError;
        }
    }
    if (report) line(table.settingsError);
    return table;
}

void DebugSessions::emitState(std::string_view session, std::string_view state, std::string_view detail) {
    if (m_options.emit) m_options.emit(kDebugSessionStateEvent, nlohmann::json::array({session, state, detail}));
}

nlohmann::json DebugSessions::table() {
    DebugAdapterTable table = loadTable();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [language, entry] : table.entries)
        list.push_back({{"language", language}, {"fileExtensions", entry.fileExtensions}});
    return {{"debugAdapters", std::move(list)},
            {"settingsError", table.settingsError.empty() ? nlohmann::json(nullptr) : nlohmann::json(table.settingsError)}};
}

// Entries whose language is "dart" ignore the table's launch object and the file; their arguments
// come from the device and the mode. For example, device "x" with mode "release" gives toolArgs
// ["-d", "x", "--release"]. For other entries the variables are filled in, "cwd" defaults to the
// root only when absent, and "noDebug" is always overwritten.
nlohmann::json DebugSessions::launchArguments(const DebugAdapterEntry& entry, const std::string& root,
                                              std::string_view mode, const std::string& file) const {
    bool noDebug = mode == "noDebug";
    if (entry.language == "dart") {
        // The Flutter tool's adapter takes the device among the tool's own arguments.
        nlohmann::json toolArgs = nlohmann::json::array();
        if (std::string chosen = device(); !chosen.empty()) {
            toolArgs.push_back("-d");
            toolArgs.push_back(chosen);
        }
        if (mode == "profile") toolArgs.push_back("--profile");
        if (mode == "release") toolArgs.push_back("--release");
        return {{"program", "lib/main.dart"}, {"cwd", root}, {"toolArgs", std::move(toolArgs)}, {"noDebug", noDebug}};
    }
    nlohmann::json launch = entry.launch;
    fillVariables(launch, {root, file});
    if (!launch.contains("cwd")) launch["cwd"] = root;
    launch["noDebug"] = noDebug;
    return launch;
}

Result<nlohmann::json> DebugSessions::start(std::string_view language, std::string_view mode, std::string_view file) {
    // An empty language means Dart.
    const std::string name = language.empty() ? std::string("dart") : std::string(language);
    if (mode != "debug" && mode != "profile" && mode != "release" && mode != "noDebug")
        return fail("unknown run mode \"" + std::string(mode) + "\": use debug, profile, release or noDebug",
                    ErrorKind::Refused);
    // The root is read before the lock is taken, since its callback may call into the App.
    const std::string root = m_options.root ? m_options.root() : std::string();
    {
        std::lock_guard lock(m_mutex);
        // Early check so that a stopped service does no work; it is checked again under the lock
        // before the id is given, since stop() may run in between.
        if (m_stopped) return fail("the debug sessions have stopped: the program is ending");
    }
    if (root.empty()) return fail("no project folder is open to debug in");
    DebugAdapterTable table = loadTable();
    const std::string settingsName = settingsPath().empty() ? std::string("the settings file") : settingsPath();
    auto entry = table.entries.find(name);
    if (entry == table.entries.end())
        return fail("No debug adapter is set for \"" + name + "\". Add one under \"debugAdapters\" in " + settingsName + ".",
                    ErrorKind::NotFound);

    // The file is looked at only when the launch arguments take it.
    std::string fileToRun;
    // The file is only examined when the launch arguments use "${file}"; Dart sessions never
    // examine it.
    if (name != "dart" && mentions(entry->second.launch, kFileVariable)) {
        if (file.empty())
            return fail("The " + name + " debug adapter debugs the open file (\"${file}\" in its launch arguments in " +
                            settingsName + "): open the file to debug in the editor first.",
                        ErrorKind::Refused);
        auto checked = fileToDebug(file, root);
        if (!checked) return fail("The " + name + " debug adapter cannot start: " + checked.error().message + ".", checked.error().kind);
        fileToRun = std::move(*checked);
    }

    std::string searchPath = m_options.shellSearchPath ? m_options.shellSearchPath() : std::string();
    // The entry's command must hold at least the program, since front() is read unchecked.
    const std::string& wanted = entry->second.command.front();
    std::string program = findProgram(wanted, searchPath);
    if (program.empty()) {
        std::string message;
        // The three messages differ: a path named in the settings that cannot be run, Dart's tool
        // missing from the search path, and any other adapter missing from it.
        if (isProgramPath(wanted))
            message = "The " + name + " debug adapter cannot start: the program " + wanted + " named in " + settingsName +
                      " does not exist or cannot be run. Correct its \"command\" there.";
        else if (name == "dart")
            message = "Debugging unavailable: " + wanted +
                      " is not on the search path (looked in the shell's search path and this program's). " +
                      platform::hostShellDialect().searchPathAdvice() + ", then restart Ketril Builder.";
        else
            message = "The " + name + " debug adapter cannot start: " + wanted +
                      " is not on the search path (looked in the shell's search path and in this program's). "
                      "Install it, or name its full path in \"command\" for \"" + name + "\" under \"debugAdapters\" in " +
                      settingsName + ".";
        // Reported with an empty session id, because no id has been given yet.
        emitState("", "unavailable", message);
        line(message);
        return fail(message, ErrorKind::NotFound);
    }

    auto session = std::make_shared<Session>();
    session->root = root;
    session->language = name;
    nlohmann::json launch = launchArguments(entry->second, root, mode, fileToRun);
    // The lock is held until the session is in m_running. Any fault or exit notice posted
    // meanwhile waits in post() for the lock, so handleFault and handleExit always find the
    // session. Ids count up from m_started: "debug-1", "debug-2", and so on.
    std::lock_guard lock(m_mutex);
    if (m_stopped) return fail("the debug sessions have stopped: the program is ending");
    session->id = "debug-" + std::to_string(++m_started);

    FramedProcessOptions options;
    options.name = "the " + name + " debug adapter";
    options.argv = entry->second.command;
    // The command's first word is replaced by the full program path that was found, and the
    // arguments are kept.
    options.argv.front() = program;
    options.workingFolder = root;
    options.logPath = logPath(name);
    std::string id = session->id;
    // The callbacks capture the id, not the session, and each notice is looked up again in
    // m_running when handled.
    options.onMessage = [this, id](std::string body) {
        if (m_options.emit) m_options.emit(kDebugAdapterMessageEvent, nlohmann::json::array({id, std::move(body)}));
    };
    options.onFault = [this, id](std::string reason) { post({Notice::Kind::Fault, id, std::move(reason), {}}); };
    options.onExit = [this, id](std::string status) { post({Notice::Kind::Exit, id, std::move(status), {}}); };
    // Announced before the process can say anything, so that the page knows the id first.
    emitState(id, "starting", "");
    auto process = FramedProcess::start(std::move(options));
    // A session that fails to start never enters m_running; its id still receives the
    // "unavailable" state after "starting".
    if (!process) {
        std::string message = "The " + name + " debug adapter cannot start: " + program + ": " + process.error().message;
        emitState(id, "unavailable", message);
        return fail(message, process.error().kind);
    }
    session->process = std::move(*process);
    m_running[id] = session;
    emitState(id, "running", "");
    return nlohmann::json{{"session", id},
                          {"language", name},
                          {"rootPath", root},
                          {"launch", std::move(launch)},
                          {"adapterID", name}};
}

// The shared pointer is copied under the lock and the message is sent outside it, so a concurrent
// retire cannot free the process during the send.
Result<void> DebugSessions::send(std::string_view session, std::string_view message) {
    std::shared_ptr<Session> target;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(session);
        if (found != m_running.end()) target = found->second;
    }
    if (!target) return fail("no debug session \"" + std::string(session) + "\" is running", ErrorKind::NotFound);
    return target->process->send(message);
}

Result<void> DebugSessions::stopSession(std::string_view session) {
    std::lock_guard lock(m_mutex);
    auto found = m_running.find(session);
    if (found == m_running.end())
        return fail("no debug session \"" + std::string(session) + "\" is running", ErrorKind::NotFound);
    // Removing the session here first makes its later exit notice find nothing, so its end is
    // reported once, by retire, as "ended".
    m_notices.push_back({Notice::Kind::Retire, {}, {}, {found->second}});
    m_running.erase(found);
    m_noticed.notify_all();
    return {};
}

void DebugSessions::setDevice(std::string_view deviceId) {
    std::lock_guard lock(m_mutex);
    m_device = deviceId;
}

std::string DebugSessions::device() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

// The new root is not used: every running session is retired, and nothing happens once stopped.
void DebugSessions::projectChanged(const std::string&) {
    std::lock_guard lock(m_mutex);
    if (m_stopped || m_running.empty()) return;
    Notice retire{Notice::Kind::Retire, {}, {}, {}};
    for (auto& [id, session] : m_running) retire.sessions.push_back(session);
    m_running.clear();
    m_notices.push_back(std::move(retire));
    m_noticed.notify_all();
}

void DebugSessions::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        m_stopped = true;
        Notice retire{Notice::Kind::Retire, {}, {}, {}};
        for (auto& [id, session] : m_running) retire.sessions.push_back(session);
        m_running.clear();
        m_notices.push_back(std::move(retire));
        // Retire is queued before Quit, so the supervisor ends every session before its loop
        // returns.
        m_notices.push_back({Notice::Kind::Quit, {}, {}, {}});
        m_noticed.notify_all();
    }
    // The join happens outside the lock, because the supervisor needs the mutex to take its
    // remaining notices.
    if (m_supervisor.joinable()) m_supervisor.join();
}

void DebugSessions::post(Notice notice) {
    std::lock_guard lock(m_mutex);
    m_notices.push_back(std::move(notice));
    m_noticed.notify_all();
}

void DebugSessions::supervise() {
    for (;;) {
        Notice notice;
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups. The notice is moved out and the lock
            // released before handling, so the handlers can take the mutex themselves.
            m_noticed.wait(lock, [&] { return !m_notices.empty(); });
            notice = std::move(m_notices.front());
            m_notices.pop_front();
        }
        switch (notice.kind) {
            case Notice::Kind::Fault: handleFault(notice.session, notice.detail); break;
            case Notice::Kind::Exit: handleExit(notice.session); break;
            case Notice::Kind::Retire: retire(notice.sessions); break;
            case Notice::Kind::Quit: return;
        }
    }
}

void DebugSessions::handleFault(const std::string& id, const std::string& reason) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(id);
        // Only the first of a session's fault and exit acts: erasing it here makes a later exit
        // notice return early.
        if (found == m_running.end()) return;
        session = found->second;
        session->faulted = true;
        m_running.erase(found);
    }
    session->process->finish();
    std::string detail = "The " + session->language + " debug adapter broke the protocol (" + reason +
                         ") and was ended; the session is over.";
    line(detail);
    emitState(id, "crashed", detail);
}

void DebugSessions::handleExit(const std::string& id) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(id);
        if (found == m_running.end()) return;  // asked to stop, or broke the protocol
        session = found->second;
        m_running.erase(found);
    }
    session->process->finish();
    std::string status = session->process->exitStatus();
    // An empty exit status counts as a clean end and is reported as "exit status 0", not as a
    // crash.
    if (status.empty()) {
        emitState(id, "ended", "exit status 0");
        return;
    }
    std::string detail = "The " + session->language + " debug adapter ended unexpectedly (" + status + ")";
    if (std::string problem = session->process->streamProblem(); !problem.empty()) detail += "; " + problem;
    if (std::string log = logPath(session->language); !log.empty()) detail += "; its log: " + log;
    detail += ". The session is over.";
    line(detail);
    emitState(id, "crashed", detail);
}

void DebugSessions::retire(const std::vector<std::shared_ptr<Session>>& sessions) {
    // Side by side, so that adapters that do not end cost the bounded wait once, not once
    // each; every thread is joined before the next notice.
    std::vector<std::thread> stoppers;
    // One thread per session waits at most stopWait. For example, three adapters that do not end
    // with a 3000 ms wait take about 3 s in all, not 9. Each thread emits its own state, which is
    // allowed because emit may be called from any thread.
    for (const auto& session : sessions) {
        stoppers.emplace_back([this, session] {
            session->process->silence({});
            session->process->closeInput();
            (void)session->process->waitForEnd(m_options.stopWait);
            session->process->finish();
            std::string status = session->process->exitStatus();
            emitState(session->id, "ended", status.empty() ? std::string("exit status 0") : status);
        });
    }
    for (auto& stopper : stoppers) stopper.join();
}

std::shared_ptr<DebugSessions> debugSessions(App& app) {
    // The factory runs when the service is first made; its callbacks hold the App by reference.
    auto service = app.service("debug", [&app]() -> std::shared_ptr<AppService> {
        DebugSessionsOptions options;
        // Without a configuration folder the data folder stays empty, so there is no settings file
        // and no logs.
        if (std::string config = platform::configDirectory(); !config.empty())
            options.dataFolder = platform::joinPath(config, "KetrilBuilder");
        options.emit = [&app](std::string_view name, const nlohmann::json& data) {
            if (auto context = app.ctx()) context->emitEvent(name, data);
        };
        options.terminalLine = [&app](std::string_view line) { emitTerminalLine(app.ctx(), line); };
        options.root = [&app] { return activeProjectPath(app, ""); };
        options.shellSearchPath = [&app] { return app.shell().searchPath(); };
        return std::make_shared<DebugSessions>(std::move(options));
    });
    // A null service stays null through the cast.
    return std::static_pointer_cast<DebugSessions>(service);
}

}  // namespace ketril
