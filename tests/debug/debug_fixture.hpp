#pragma once

// What the debug tests share: a temporary configuration folder and project, a recorder of
// the events and terminal lines a service sends, and small helpers for stand-in programs.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/harness.hpp"

namespace ketril::testing {

inline void writeDebugFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The record file of a stand-in: one JSON value per line.
inline std::vector<nlohmann::json> recordedLines(const std::filesystem::path& record) {
    std::vector<nlohmann::json> entries;
    std::ifstream file(record);
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) entries.push_back(nlohmann::json::parse(line, nullptr, false));
    return entries;
}

class EventRecorder {
public:
    struct Event {
        std::string name;
        nlohmann::json data;
    };

    std::function<void(std::string_view, const nlohmann::json&)> emitter() {
        return [this](std::string_view name, const nlohmann::json& data) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(name), data});
        };
    }
    std::function<void(std::string_view)> liner() {
        return [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        };
    }
    std::vector<Event> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The data of the first event `name` that matches, waiting up to `timeout`; null when none came.
    nlohmann::json waitFor(std::string_view name, const std::function<bool(const nlohmann::json&)>& match,
                           std::chrono::milliseconds timeout = 20s) {
        nlohmann::json found;
        eventually([&] {
            for (auto& event : events())
                if (event.name == name && match(event.data)) {
                    found = event.data;
                    return true;
                }
            return false;
        }, timeout);
        return found;
    }

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
    std::vector<std::string> m_lines;
};

// A program named `name` in `folder` that runs `python3 script` with `arguments` and then
// its own arguments; `folder` then serves as the shell's search path.
inline void writeStandInProgram(const std::filesystem::path& folder, const std::string& name, const std::string& script,
                                const std::vector<std::string>& arguments) {
    std::string line = "#!/bin/sh\nexec python3 '" + script + "'";
    for (const auto& argument : arguments) line += " '" + argument + "'";
    writeDebugFile(folder / name, line + " \"$@\"\n");
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
}

}  // namespace ketril::testing
