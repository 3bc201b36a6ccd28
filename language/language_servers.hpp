#pragma once

// The language servers of the open project: one process per language, started when the
// page asks for it, relaying whole messages between the server and the page, started
// again after a crash (see ServerRestarts), and stopped politely on a change of project
// and at the program's end.
//
// Events to the page:
//   "language_server_message" [server, text]: one message body from the server.
//   "language_server_state" [server, language, state, detail], state one of "starting",
//   "running", "unavailable", "crashed", "restarting", "failed", "stopped", "error".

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
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_service.hpp"
#include "base/result.hpp"
#include "language/language_table.hpp"
#include "language/server_restarts.hpp"

namespace ketril {

inline constexpr std::string_view kLanguageServerMessageEvent = "language_server_message";
inline constexpr std::string_view kLanguageServerStateEvent = "language_server_state";

class FramedProcess;

struct LanguageServersOptions {
    // The program's own folder in the configuration folder (settings.json, logs/); empty:
    // no settings file and no logs.
    std::string dataFolder;
    std::string programVersion;
    // Sends an event to the page; callable from any thread.
    std::function<void(std::string_view name, const nlohmann::json& data)> emit;
    // Writes one line to the terminal view.
    std::function<void(std::string_view line)> terminalLine;
    // The folder servers start in: the project, else the working folder.
    std::function<std::string()> root;
    // The search path the user's shell reported (may wait for the shell; may be empty).
    std::function<std::string()> shellSearchPath;
    // The polite end's waits: for the answer to `shutdown`, then for the process to end.
    std::chrono::milliseconds replyWait{2000};
    std::chrono::milliseconds exitWait{2000};
};

class LanguageServers final : public AppService {
public:
    explicit LanguageServers(LanguageServersOptions options);
    // Stops every server and joins every thread.
    ~LanguageServers() override;
    LanguageServers(const LanguageServers&) = delete;
    LanguageServers& operator=(const LanguageServers&) = delete;

    // Starts the server for `language` in the current root unless it runs; resolves with
    // {"server", "language", "rootPath", "rootUri", "initializationOptions", "settings",
    // "fileExtensions", "openWithServer"[, "documentSelector"]}, the same id while it runs.
    [[nodiscard]] Result<nlohmann::json> open(std::string_view language);
    // Ends the current server of `language` (if any) and starts a new one, with a new id.
    [[nodiscard]] Result<nlohmann::json> restart(std::string_view language);
    // Frames one JSON-RPC message and queues it for the server `server`.
    [[nodiscard]] Result<void> send(std::string_view server, std::string_view message);
    // {"languageServers": [entry...], "settingsError": text or null}.
    [[nodiscard]] nlohmann::json table();
    // The settings file's path, after writing its defaults when it does not exist.
    [[nodiscard]] Result<std::string> openSettingsFile();
    [[nodiscard]] std::string settingsPath() const;
    // The log file of `language`'s server's standard error.
    [[nodiscard]] std::string logPath(std::string_view language) const;

    void projectChanged(const std::string& root) override;
    void stop() override;

private:
    struct Server;
    struct Slot {
        std::shared_ptr<Server> current;
        ServerRestarts restarts;
        bool failed = false;
        std::string failure;
    };
    struct Notice {
        enum class Kind { Fault, Exit, Retire, Quit } kind;
        std::string server;
        std::string detail;
        std::vector<std::shared_ptr<Server>> servers;
    };
    using SlotKey = std::pair<std::string, std::string>;  // root, language

    [[nodiscard]] LanguageTable loadTable();
    [[nodiscard]] Result<nlohmann::json> openLocked(const std::string& language, const std::string& root);
    [[nodiscard]] Result<std::shared_ptr<Server>> launch(const LanguageEntry& entry, const std::string& root);
    void post(Notice notice);
    void supervise();
    void handleFault(const std::string& id, const std::string& reason);
    void handleExit(const std::string& id);
    void retire(const std::vector<std::shared_ptr<Server>>& servers);
    void emitState(std::string_view server, std::string_view language, std::string_view state, std::string_view detail);
    [[nodiscard]] nlohmann::json describe(const Server& server) const;

    LanguageServersOptions m_options;
    // Held across finding and starting a server, so that two calls never start two.
    std::mutex m_openMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_noticed;
    std::map<SlotKey, Slot> m_slots;
    std::map<std::string, std::shared_ptr<Server>, std::less<>> m_running;  // by id
    std::deque<Notice> m_notices;
    std::uint64_t m_started = 0;
    bool m_stopped = false;
    std::set<std::string> m_reportedUnavailable;
    std::string m_reportedSettingsError;
    std::thread m_supervisor;
};

// The App's language servers, made on first use; null once the App is ending.
[[nodiscard]] std::shared_ptr<LanguageServers> languageServers(App& app);

// A file URI for an absolute path: "file:///abs/path", bytes outside the unreserved
// set percent-encoded, backslashes as slashes.
[[nodiscard]] std::string fileUri(std::string_view path);

}  // namespace ketril
