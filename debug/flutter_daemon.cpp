/*
 * Runs `flutter daemon` as a child process on demand and keeps the device and emulator lists it
 * reports. ensureRunning finds the program and starts it under a fresh generation number, then
 * sends device.enable and emulator.getEmulators through request, which numbers each command and
 * records it in m_pending. Lines from the process arrive in received, which parses the bracketed
 * JSON, updates m_devices or m_emulators and emits the lists; ended clears that state and parks
 * the finished process until it is joined. m_startMutex serialises starting and stopping, m_mutex
 * guards the fields the process callbacks touch, and page events and terminal lines are always
 * sent after m_mutex is released.
 */
#include "debug/flutter_daemon.hpp"

#include <vector>

#include "app/framed_process.hpp"
#include "app/program_search.hpp"
#include "app/terminal_events.hpp"
#include "platform/paths.hpp"
#include "platform/shell_dialect.hpp"
#include "platform/user_folders.hpp"

namespace ketril {

namespace {

// The message a daemon line holds: the one JSON value inside "[ ]", or null for a plain
// line of output.
nlohmann::json messageOf(const std::string& line) {
    std::size_t first = line.find_first_not_of(" \t");
    std::size_t last = line.find_last_not_of(" \t");
    // When the line is blank, first is npos and the check stops before last is used; "  [{}]  "
    // passes with first 2 and last 5.
    if (first == std::string::npos || line[first] != '[' || line[last] != ']') return nullptr;
    // Parses only the trimmed span, with no parser callback and exceptions off, so malformed JSON
    // gives a discarded value instead of throwing, and the next check rejects it.
    auto parsed = nlohmann::json::parse(line.begin() + static_cast<std::ptrdiff_t>(first),
                                        line.begin() + static_cast<std::ptrdiff_t>(last) + 1, nullptr, false);
    // Only a one-element array holding an object counts: "[1]" and "[{},{}]" both give null.
    if (!parsed.is_array() || parsed.size() != 1 || !parsed[0].is_object()) return nullptr;
    return parsed[0];
}

// Where the device `id` is in `devices`, or its size.
std::size_t indexOf(const nlohmann::json& devices, const nlohmann::json& id) {
    // Entries that are not objects are skipped; an object without "id" reads as null and matches
    // only a null id.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].is_object() && devices[i].value("id", nlohmann::json()) == id) return i;
    // A result equal to size() means not found; callers compare against m_devices.size().
    return devices.size();
}

}  // namespace

FlutterDaemon::FlutterDaemon(FlutterDaemonOptions options) : m_options(std::move(options)) {}

FlutterDaemon::~FlutterDaemon() {
    // Shuts the child down even when the App never called stop(); a second stop() returns at once
    // because m_stopped is already set.
    stop();
}

void FlutterDaemon::line(const std::string& text) {
    if (m_options.terminalLine) m_options.terminalLine("[daemon] " + text);
}

void FlutterDaemon::emitState(std::string_view state, std::string_view detail) {
    if (m_options.emit) m_options.emit(kDaemonStateEvent, nlohmann::json::array({state, detail}));
}

void FlutterDaemon::emitLists(nlohmann::json lists) {
    if (m_options.emit) m_options.emit(kDaemonDevicesEvent, nlohmann::json::array({std::move(lists)}));
}

// Caller must hold m_mutex; the returned object copies both arrays, so it can be emitted after the
// lock is released.
nlohmann::json FlutterDaemon::listsLocked() const {
    return {{"devices", m_devices}, {"emulators", m_emulators}};
}

Result<void> FlutterDaemon::ensureRunning() {
    std::lock_guard startLock(m_startMutex);
    std::unique_ptr<FramedProcess> old;
    {
        std::lock_guard lock(m_mutex);
        // m_stopped is never cleared, so once stop() has run the daemon is never started again.
        if (m_stopped) return fail("the Flutter daemon has stopped: the program is ending");
        if (m_running) return {};
        // The previously ended process is taken out under the lock but finished only after it,
        // since its own thread's callbacks also take m_mutex.
        old = std::move(m_ended);
    }
    if (old) old->finish();

    std::string searchPath = m_options.shellSearchPath ? m_options.shellSearchPath() : std::string();
    std::string flutter = findProgram("flutter", searchPath);
    // An empty result means the program was not found; the page is told "unavailable" and the
    // caller gets NotFound, and the next call searches again.
    if (flutter.empty()) {
        std::string message = "Devices unavailable: flutter is not on the search path (looked in the shell's search "
                              "path and this program's). " +
                              platform::hostShellDialect().searchPathAdvice() + ", then restart Ketril Builder.";
        emitState("unavailable", message);
        return fail(message, ErrorKind::NotFound);
    }

    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Each start gets a new generation; callbacks of earlier processes carry an older number
        // and are ignored by received and ended. Request ids are not reset, so a new request never
        // reuses an id from an earlier process.
        generation = ++m_generation;
        m_pending.clear();
        m_emulatorsRequest = -1;
    }
    FramedProcessOptions options;
    options.name = "the Flutter daemon";
    options.framing = Framing::Lines;
    options.argv = {flutter, "daemon"};
    options.workingFolder = m_options.root ? m_options.root() : std::string();
    options.logPath = m_options.logPath;
    options.onMessage = [this, generation](std::string text) { received(generation, text); };
    // Both callbacks capture this and the generation; the process's thread runs them.
    options.onExit = [this, generation](std::string status) { ended(generation, status); };
    emitState("starting", "");
    auto process = FramedProcess::start(std::move(options));
    // On failure m_running stays false and m_process unset, so the next devices() call tries again
    // from the start.
    if (!process) {
        std::string message = "The Flutter daemon cannot start: " + flutter + ": " + process.error().message;
        emitState("unavailable", message);
        return fail(message, process.error().kind);
    }
    {
        std::lock_guard lock(m_mutex);
        // The process is stored and marked running before the first request, because request
        // refuses to send while m_running is false.
        m_process = std::move(*process);
        m_running = true;
    }
    emitState("running", "");
    // A failed send returns its error while the process stays recorded as running, so a later call
    // does not start it again.
    if (auto enabled = request("device.enable", nullptr); !enabled) return std::unexpected(enabled.error());
    auto emulators = request("emulator.getEmulators", nullptr);
    if (!emulators) return std::unexpected(emulators.error());
    std::lock_guard lock(m_mutex);
    // The id is kept so received can tell which answer carries the emulator list.
    m_emulatorsRequest = *emulators;
    return {};
}

Result<std::int64_t> FlutterDaemon::request(std::string_view method, nlohmann::json params) {
    std::lock_guard lock(m_mutex);
    if (!m_running || !m_process) return fail("the Flutter daemon is not running");
    // Ids start at 1 and only grow. With m_nextId at 0, request("device.enable", nullptr) writes
    // [{"id":1,"method":"device.enable"}]; a null params adds no "params" key.
    std::int64_t id = ++m_nextId;
    nlohmann::json message = {{"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    // The daemon reads its commands as it writes its messages: one a line, in "[ ]".
    if (auto sent = m_process->send("[" + message.dump() + "]"); !sent) return std::unexpected(sent.error());
    // The method is recorded only after the send succeeded, so a failed send leaves no pending
    // entry.
    m_pending[id] = std::string(method);
    return id;
}

Result<nlohmann::json> FlutterDaemon::devices() {
    if (auto running = ensureRunning(); !running) return std::unexpected(running.error());
    // Right after a first start the answers have usually not been read yet, so both lists can
    // still be empty.
    std::lock_guard lock(m_mutex);
    return listsLocked();
}

Result<nlohmann::json> FlutterDaemon::launchEmulator(std::string_view id, bool coldBoot) {
    // An empty id is refused before the daemon is started.
    if (id.empty()) return fail("no emulator was named to launch", ErrorKind::Refused);
    if (auto running = ensureRunning(); !running) return std::unexpected(running.error());
    auto sent = request("emulator.launch", {{"emulatorId", id}, {"coldBoot", coldBoot}});
    if (!sent) return std::unexpected(sent.error());
    // Only the request id is returned; when the answer comes, received writes an error as a
    // terminal line and drops a success without emitting anything.
    return nlohmann::json{{"request", *sent}};
}

void FlutterDaemon::received(std::uint64_t generation, const std::string& text) {
    nlohmann::json message = messageOf(text);
    // Plain output (the tool's banners and notices) is not part of the protocol.
    if (!message.is_object()) return;
    std::string event = message.value("event", "");
    nlohmann::json lists;
    std::string failure;
    {
        std::lock_guard lock(m_mutex);
        // Lines from a process of an earlier start are dropped.
        if (generation != m_generation) return;
        if (event == "device.added" || event == "device.removed") {
            // A missing "params" gives a null device, which the next check rejects.
            const nlohmann::json& device = message.contains("params") ? message["params"] : nlohmann::json();
            if (!device.is_object() || !device.contains("id")) return;
            std::size_t at = indexOf(m_devices, device["id"]);
            if (event == "device.added") {
                // An added device whose id is already listed replaces that entry, so a repeated
                // device.added never grows the list.
                if (at < m_devices.size())
                    m_devices[at] = device;
                else
                    m_devices.push_back(device);
            } else if (at < m_devices.size()) {
                // Removing an id that is not listed returns without emitting, so the page hears
                // only of real changes.
                m_devices.erase(at);
            } else {
                return;
            }
            lists = listsLocked();
        } else if (event.empty() && message.contains("id") && message["id"].is_number_integer()) {
            std::int64_t id = message["id"].get<std::int64_t>();
            auto pending = m_pending.find(id);
            if (pending == m_pending.end()) return;
            std::string method = pending->second;
            m_pending.erase(pending);
            if (message.contains("error")) {
                const auto& error = message["error"];
                // A string error is shown as it is, anything else dumped: an error {"code":1} for
                // emulator.launch gives `emulator.launch failed: {"code":1}`.
                failure = method + " failed: " + (error.is_string() ? error.get<std::string>() : error.dump());
            } else if (id == m_emulatorsRequest) {
                m_emulators = message.value("result", nlohmann::json::array());
                // A result that is not an array is stored as an empty list, so m_emulators stays
                // an array.
                if (!m_emulators.is_array()) m_emulators = nlohmann::json::array();
                lists = listsLocked();
            }
        } else {
            return;
        }
    }
    // Both reports go out after m_mutex is released, since they call back into the App.
    if (!failure.empty()) line(failure);
    if (!lists.is_null()) emitLists(std::move(lists));
}

void FlutterDaemon::ended(std::uint64_t generation, const std::string& status) {
    bool stopping = false;
    {
        std::lock_guard lock(m_mutex);
        // An exit of an older process, or a second report for this one, changes nothing.
        if (generation != m_generation || !m_running) return;
        stopping = m_stopped;
        m_running = false;
        // Joined by the next start or by stop(): this is the process's own thread.
        m_ended = std::move(m_process);
        // The lists are cleared because devices reported by the ended process no longer apply; the
        // next start rebuilds them from new events.
        m_devices = nlohmann::json::array();
        m_emulators = nlohmann::json::array();
    }
    // During stop() the end is expected, so nothing is reported.
    if (stopping) return;
    // An empty status is shown as "exit status 0".
    std::string detail = "The Flutter daemon ended (" + (status.empty() ? std::string("exit status 0") : status) +
                         "); it starts again when devices are next asked for.";
    line(detail);
    emitState("ended", detail);
    // Empty lists are built directly because m_mutex is no longer held to call listsLocked.
    emitLists({{"devices", nlohmann::json::array()}, {"emulators", nlohmann::json::array()}});
}

void FlutterDaemon::stop() {
    // Holding m_startMutex keeps ensureRunning from starting a new process while this one is shut
    // down.
    std::lock_guard startLock(m_startMutex);
    std::vector<std::unique_ptr<FramedProcess>> processes;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        // Set before the wait, so ended() stays quiet and ensureRunning refuses to start from here
        // on.
        m_stopped = true;
    }
    // The daemon ends by itself once its input ends; it is killed after a bounded wait.
    FramedProcess* running = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // The pointer stays valid after the lock is released: ended() only moves ownership into
        // m_ended, and only this function and ensureRunning, both under m_startMutex, destroy a
        // process.
        running = m_process.get();
    }
    if (running) {
        running->silence({});
        running->closeInput();
        (void)running->waitForEnd(m_options.stopWait);
    }
    {
        std::lock_guard lock(m_mutex);
        // Both the running and the last ended process are collected and finished outside m_mutex.
        if (m_process) processes.push_back(std::move(m_process));
        if (m_ended) processes.push_back(std::move(m_ended));
        m_running = false;
    }
    for (auto& process : processes) process->finish();
}

std::shared_ptr<FlutterDaemon> flutterDaemon(App& app) {
    // The factory runs once per App for the "flutter-daemon" key; the lambdas keep a reference to
    // app, so they rely on the App outliving the service.
    auto service = app.service("flutter-daemon", [&app]() -> std::shared_ptr<AppService> {
        FlutterDaemonOptions options;
        // With a configuration directory the log goes to
        // <config>/KetrilBuilder/logs/flutter-daemon.log; without one logPath stays empty.
        if (std::string config = platform::configDirectory(); !config.empty())
            options.logPath = platform::joinPath(platform::joinPath(platform::joinPath(config, "KetrilBuilder"), "logs"),
                                                 "flutter-daemon.log");
        options.emit = [&app](std::string_view name, const nlohmann::json& data) {
            if (auto context = app.ctx()) context->emitEvent(name, data);
        };
        options.terminalLine = [&app](std::string_view line) { emitTerminalLine(app.ctx(), line); };
        options.root = [&app] { return activeProjectPath(app, ""); };
        options.shellSearchPath = [&app] { return app.shell().searchPath(); };
        return std::make_shared<FlutterDaemon>(std::move(options));
    });
    // The factory above always makes a FlutterDaemon, so the static cast matches what is stored
    // under this key; a null service stays null.
    return std::static_pointer_cast<FlutterDaemon>(service);
}

}  // namespace ketril
