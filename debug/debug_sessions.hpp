#pragma once

// The debug sessions of the open project: one debug adapter process per session, started
// in the project folder when the page asks for it, relaying whole messages between the
// adapter and the page. The page speaks the protocol (initialize, launch, breakpoints,
// configurationDone); the back end owns the processes: a session is stopped by closing
// the adapter's input (an adapter may stay alive after `disconnect` until then), a
// bounded wait, then the process is ended. Every session ends on a change of project and
// at the program's end. A crashed adapter ends its session with a clear state.
//
// Events to the page:
//   "debug_adapter_message" [session, text]: one whole message body from the adapter.
//   "debug_session_state" [session, state, detail], state one of "starting", "running",
//   "ended" (detail: the exit status), "crashed" (detail), "unavailable" (detail: where
//   the adapter was looked for and how to make it found).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_service.hpp"
#include "base/result.hpp"
#include "debug/adapter_table.hpp"

namespace ketril {

inline constexpr std::string_view kDebugAdapterMessageEvent = "debug_adapter_message";
inline constexpr std::string_view kDebugSessionStateEvent = "debug_session_state";

class FramedProcess;

struct DebugSessionsOptions {
    // The program's own folder in the configuration folder (settings.json, logs/); empty:
    // no settings file and no logs.
    std::string dataFolder;
    // Sends an event to the page; callable from any thread.
    std::function<void(std::string_view name, const nlohmann::json& data)> emit;
    // Writes one line to the terminal view.
    std::function<void(std::string_view line)> terminalLine;
    // The folder adapters start in: the project, else the working folder.
    std::function<std::string()> root;
    // The search path the user's shell reported (may wait for the shell; may be empty).
    std::function<std::string()> shellSearchPath;
    // How long a stopped adapter has to end by itself once its input is closed.
    std::chrono::milliseconds stopWait{3000};
};

class DebugSessions final : public AppService {
public:
    explicit DebugSessions(DebugSessionsOptions options);
    // Ends every session and joins every thread.
    ~DebugSessions() override;
    DebugSessions(const DebugSessions&) = delete;
    DebugSessions& operator=(const DebugSessions&) = delete;

    // Starts the adapter for `language` in the current root; `mode` is "debug",
    // "profile", "release" or "noDebug"; `file` is the file to debug (the page's active
    // file; may be empty), which fills in "${file}" in the table's launch arguments as
    // "${workspaceFolder}" is filled in with the root. A file is taken when it is inside
    // the root (relative paths are taken from it) or is an absolute path of a file that
    // exists. Resolves with {"session", "language", "rootPath", "launch", "adapterID"};
    // "launch" holds the arguments of the page's `launch` request.
    [[nodiscard]] Result<nlohmann::json> start(std::string_view language, std::string_view mode,
                                               std::string_view file = {});
    // The adapters of the table by language with their file extensions:
    // {"debugAdapters": [{"language", "fileExtensions"}], "settingsError": text or null}.
    [[nodiscard]] nlohmann::json table();
    // Frames one message and queues it for the adapter of `session`.
    [[nodiscard]] Result<void> send(std::string_view session, std::string_view message);
    // Closes the adapter's input and ends it after a bounded wait; its end is reported
    // as the state "ended". Returns at once.
    [[nodiscard]] Result<void> stopSession(std::string_view session);
    // The device that Flutter sessions run on ("" for the tool's own choice).
    void setDevice(std::string_view deviceId);
    [[nodiscard]] std::string device() const;

    [[nodiscard]] std::string settingsPath() const;
    [[nodiscard]] std::string logPath(std::string_view language) const;

    void projectChanged(const std::string& root) override;
    void stop() override;

private:
    struct Session;
    struct Notice {
        enum class Kind { Fault, Exit, Retire, Quit } kind;
        std::string session;
        std::string detail;
        std::vector<std::shared_ptr<Session>> sessions;
    };

    [[nodiscard]] DebugAdapterTable loadTable();
    [[nodiscard]] nlohmann::json launchArguments(const DebugAdapterEntry& entry, const std::string& root,
                                                 std::string_view mode, const std::string& file) const;
    void post(Notice notice);
    void supervise();
    void handleFault(const std::string& id, const std::string& reason);
    void handleExit(const std::string& id);
    void retire(const std::vector<std::shared_ptr<Session>>& sessions);
    void emitState(std::string_view session, std::string_view state, std::string_view detail);
    void line(const std::string& text);

    DebugSessionsOptions m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_noticed;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> m_running;  // by id
    std::deque<Notice> m_notices;
    std::uint64_t m_started = 0;
    bool m_stopped = false;
    std::string m_device;
    std::string m_reportedSettingsError;
    std::thread m_supervisor;
};

// The App's debug sessions, made on first use; null once the App is ending.
[[nodiscard]] std::shared_ptr<DebugSessions> debugSessions(App& app);

}  // namespace ketril
