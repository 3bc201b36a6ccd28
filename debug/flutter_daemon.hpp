#pragma once

// The Flutter tool's daemon (`flutter daemon`) of one window: started on first use, kept
// while it runs, ended at the program's end. It writes one JSON message a line, wrapped
// in "[ ]"; its other lines are plain output and are left aside. The daemon is asked to
// report devices (`device.enable`, then its `device.added` and `device.removed` events)
// and for its emulators (`emulator.getEmulators`); both lists are kept here, so that the
// page is told of every change without asking. A daemon that ends is reported and is
// started again on the next use.
//
// Events to the page:
//   "daemon_devices" [{"devices": [...], "emulators": [...]}]: whenever a list changes.
//   "daemon_state" [state, detail], state one of "starting", "running", "ended",
//   "unavailable".

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_service.hpp"
#include "base/result.hpp"

namespace ketril {

inline constexpr std::string_view kDaemonDevicesEvent = "daemon_devices";
inline constexpr std::string_view kDaemonStateEvent = "daemon_state";

class FramedProcess;

struct FlutterDaemonOptions {
    // Sends an event to the page; callable from any thread.
    std::function<void(std::string_view name, const nlohmann::json& data)> emit;
    // Writes one line to the terminal view.
    std::function<void(std::string_view line)> terminalLine;
    // The folder the daemon starts in: the project, else the working folder.
    std::function<std::string()> root;
    // The search path the user's shell reported (may wait for the shell; may be empty).
    std::function<std::string()> shellSearchPath;
    // Where the daemon's standard error goes; empty: dropped.
    std::string logPath;
    // How long the daemon has to end by itself at the end once its input is closed.
    std::chrono::milliseconds stopWait{2000};
};

class FlutterDaemon final : public AppService {
public:
    explicit FlutterDaemon(FlutterDaemonOptions options);
    ~FlutterDaemon() override;
    FlutterDaemon(const FlutterDaemon&) = delete;
    FlutterDaemon& operator=(const FlutterDaemon&) = delete;

    // Starts the daemon unless it runs; {"devices": [...], "emulators": [...]} as known now
    // (later changes come as events).
    [[nodiscard]] Result<nlohmann::json> devices();
    // Asks the daemon to start the emulator `id`, from a cold boot when `coldBoot`.
    // Resolves with {"request": N}, the id of the request; a failure is told in a line.
    [[nodiscard]] Result<nlohmann::json> launchEmulator(std::string_view id, bool coldBoot);

    // The daemon is the window's, not the project's: it keeps running.
    void projectChanged(const std::string&) override {}
    void stop() override;

private:
    [[nodiscard]] Result<void> ensureRunning();
    [[nodiscard]] Result<std::int64_t> request(std::string_view method, nlohmann::json params);
    void received(std::uint64_t generation, const std::string& line);
    void ended(std::uint64_t generation, const std::string& status);
    [[nodiscard]] nlohmann::json listsLocked() const;
    void emitLists(nlohmann::json lists);
    void emitState(std::string_view state, std::string_view detail);
    void line(const std::string& text);

    FlutterDaemonOptions m_options;
    std::mutex m_startMutex;  // held across finding and starting, so that two calls never start two
    mutable std::mutex m_mutex;
    std::unique_ptr<FramedProcess> m_process;
    std::unique_ptr<FramedProcess> m_ended;  // the last one that ended, joined on the next start
    std::uint64_t m_generation = 0;          // which start the process's callbacks belong to
    bool m_running = false;
    bool m_stopped = false;
    std::int64_t m_nextId = 0;
    std::int64_t m_emulatorsRequest = -1;
    std::map<std::int64_t, std::string> m_pending;  // request id -> method, for the answers
    nlohmann::json m_devices = nlohmann::json::array();
    nlohmann::json m_emulators = nlohmann::json::array();
};

// The App's daemon, made on first use; null once the App is ending.
[[nodiscard]] std::shared_ptr<FlutterDaemon> flutterDaemon(App& app);

}  // namespace ketril
