/*
 * Gives each language test a temporary folder with a project and a configuration folder, and a
 * LanguageServers service whose emit, terminalLine and root callbacks all go through one mutex
 * into recorded members. A test writes its settings first, by hand or with useStandIn, then calls
 * start and acts on the returned service. waitForState and waitForMessage then poll fresh copies
 * of the recorded events until a predicate matches or the timeout passes. changeProject updates
 * the root the service reads before telling it. The destructor or stop ends the service while the
 * recorded data it writes into still exists.
 */
#pragma once

// What the language tests share: a LanguageServers service over a temporary
// configuration folder and project, recording every event and terminal line it sends,
// and the stand-in server (tests/support/lsp_stand_in.py) to configure it with.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/language_servers.hpp"
#include "tests/support/harness.hpp"

namespace ketril::testing {

// Builds the path from the KETRIL_SOURCE_DIR macro, which must be defined when the tests are
// compiled.
inline std::string standInScript() {
    return std::string(KETRIL_SOURCE_DIR) + "/tests/support/lsp_stand_in.py";
}

// Creates any missing parent folders first, so a test can write into a folder that does not exist
// yet; an existing file is overwritten, and binary mode keeps "\n" from becoming "\r\n" on
// Windows.
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file byte for byte; a missing or unreadable file gives an empty string, not an
// error.
inline std::string readFileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// One recorded emit call, holding copies of the name and data so they outlive the service's call.
struct LanguageEvent {
    std::string name;
    nlohmann::json data;
};

class LanguageFixture {
public:
    // Both folders exist before any settings are written or the service is started.
    LanguageFixture() {
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(dataFolder());
    }
    // The destructor body runs before any member is destroyed, so the service's callbacks cannot
    // reach m_mutex, the vectors or the temporary folder after these are gone.
    ~LanguageFixture() { m_servers.reset(); }

    std::filesystem::path project() const { return m_folder.path() / "project"; }
    std::filesystem::path dataFolder() const { return m_folder.path() / "config" / "KetrilBuilder"; }
    // The temporary folder itself, parent of project and config; tests keep records and scripts
    // here and use it as a second root for changeProject.
    std::filesystem::path scratch() const { return m_folder.path(); }

    // Starts the service; call after writing the settings the test needs.
    LanguageServers& start(std::string shellSearchPath = {}) {
        LanguageServersOptions options;
        options.dataFolder = dataFolder().string();
        // A fixed version, which a test later finds in the server's --client-version argument.
        options.programVersion = "9.8.7";
        // The service may call this from its own threads; the lock keeps appends from racing with
        // the copies events() takes.
        options.emit = [this](std::string_view name, const nlohmann::json& data) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(name), data});
        };
        options.terminalLine = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        };
        // The service reads the root through this callback; changeProject sets m_root before
        // notifying it, so a read after the notice sees the new root.
        options.root = [this] {
            std::lock_guard lock(m_mutex);
            return m_root;
        };
        // Captured by value, so every call returns the path given to start, empty by default.
        options.shellSearchPath = [shellSearchPath] { return shellSearchPath; };
        // One second for each bounded wait keeps tests that end silent servers short.
        options.replyWait = std::chrono::milliseconds(1000);
        options.exitWait = std::chrono::milliseconds(1000);
        {
            std::lock_guard lock(m_mutex);
            // Set before the service exists, so its first call to root already sees the project.
            m_root = project().string();
        }
        // Assigning to m_servers destroys any service an earlier start made.
        m_servers = std::make_unique<LanguageServers>(std::move(options));
        return *m_servers;
    }
    // No check: valid only after start and before stop.
    LanguageServers& servers() { return *m_servers; }
    // Recorded events and lines survive, so a test can inspect them after the service has ended.
    void stop() { m_servers.reset(); }

    // Moves the root elsewhere and tells the service, as App does on a project change.
    void changeProject(const std::string& root) {
        {
            std::lock_guard lock(m_mutex);
            m_root = root;
        }
        // m_servers is dereferenced, so start must have been called.
        m_servers->projectChanged(root);
    }

    // The settings file with the stand-in serving `language`, recording to `record`.
    void useStandIn(const std::string& language, const std::filesystem::path& record,
                    const std::optional<nlohmann::json>& script = std::nullopt) {
        // The command is a JSON list, the form the settings file's "command" takes.
        nlohmann::json command = {"python3", standInScript(), "--record", record.string()};
        if (script) {
            // The file name includes the language, so scripts for two languages do not overwrite
            // each other.
            std::filesystem::path scriptFile = scratch() / (language + "-script.json");
            writeFile(scriptFile, script->dump());
            command.push_back("--script");
            command.push_back(scriptFile.string());
        }
        // For useStandIn("stand", r) this writes
        // {"languageServers":{"stand":{"command":["python3",<script>,"--record",r],"fileExtensions":[".x"]}}},
        // replacing any earlier settings.
        nlohmann::json settings = {
            {"languageServers", {{language, {{"command", command}, {"fileExtensions", {".x"}}}}}}};
        writeFile(dataFolder() / "settings.json", settings.dump(2));
    }

    std::vector<LanguageEvent> events() {
        // Copies under the lock, so callers iterate a snapshot while the service keeps appending.
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The language_server_state events as "server state", in order.
    std::vector<nlohmann::json> states() {
        // The data of a state event is an array read by index: server id, language, state name,
        // detail.
        std::vector<nlohmann::json> states;
        for (auto& event : events())
            if (event.name == kLanguageServerStateEvent) states.push_back(event.data);
        return states;
    }
    // Waits for a state event matching `match`; the event, or null.
    nlohmann::json waitForState(const std::function<bool(const nlohmann::json&)>& match,
                                std::chrono::milliseconds timeout = 20s) {
        // found stays null unless a pass matches; each pass rescans every state from the start, so
        // a state emitted before the call is found too.
        nlohmann::json found;
        eventually([&] {
            for (auto& state : states())
                if (match(state)) {
                    found = state;
                    return true;
                }
            return false;
        }, timeout);
        return found;
    }
    nlohmann::json waitForState(const std::string& server, const std::string& state,
                                std::chrono::milliseconds timeout = 20s) {
        // Index 0 is the server id and index 2 the state name.
        return waitForState([&](const nlohmann::json& s) { return s[0] == server && s[2] == state; }, timeout);
    }
    // Waits for a message from `server` whose body matches `match`; the parsed body, or null.
    nlohmann::json waitForMessage(const std::string& server, const std::function<bool(const nlohmann::json&)>& match,
                                  std::chrono::milliseconds timeout = 20s) {
        nlohmann::json found;
        eventually([&] {
            for (auto& event : events()) {
                // Message events carry the server id and the raw message text; the text is parsed
                // again on every pass.
                if (event.name != kLanguageServerMessageEvent || event.data[0] != server) continue;
                // Without exceptions, invalid text parses to a discarded value, which the
                // predicate receives instead of a throw.
                auto body = nlohmann::json::parse(event.data[1].get<std::string>(), nullptr, false);
                if (match(body)) {
                    found = body;
                    return true;
                }
            }
            return false;
        }, timeout);
        return found;
    }

private:
    // Declared first, so it is destroyed last, after the service and the recorded data.
    TempFolder m_folder;
    // Guards m_events, m_lines and m_root, which the service's callbacks reach from its own
    // threads.
    std::mutex m_mutex;
    std::vector<LanguageEvent> m_events;
    std::vector<std::string> m_lines;
    std::string m_root;
    std::unique_ptr<LanguageServers> m_servers;
};

// The record file of the stand-in: one JSON value per line.
inline std::vector<nlohmann::json> recorded(const std::filesystem::path& record) {
    std::vector<nlohmann::json> entries;
    std::ifstream file(record);
    // Empty lines are skipped; a line that is not JSON becomes a discarded value and the read goes
    // on.
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) entries.push_back(nlohmann::json::parse(line, nullptr, false));
    return entries;
}

// The methods the stand-in received, in order.
inline std::vector<std::string> receivedMethods(const std::filesystem::path& record) {
    std::vector<std::string> methods;
    // Entries without "received", such as the one holding argv and cwd, are skipped; a received
    // message without a method gives an empty string.
    for (auto& entry : recorded(record))
        if (entry.contains("received")) methods.push_back(entry["received"].value("method", ""));
    return methods;
}

}  // namespace ketril::testing
