#pragma once

// The lines the user typed into the terminal's input line, newest last, kept across
// restarts in the configuration folder (KetrilBuilder/command_history.json), so that
// Up and Down in the page walk through them.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ketril {

class CommandHistory {
public:
    static constexpr size_t kLongest = 500;

    // Stored under `configFolder`; empty text keeps the history in memory only.
    explicit CommandHistory(std::string configFolder);

    // Appends `line` (blank lines are not kept), drops the oldest beyond kLongest and
    // stores the list whole, through a temporary file and a rename. A failed store keeps
    // the list in memory.
    void record(std::string_view line);

    // The kept lines, oldest first.
    [[nodiscard]] std::vector<std::string> lines();

private:
    void loadLocked();

    std::mutex m_mutex;
    std::string m_folder;  // KetrilBuilder under the configuration folder
    std::optional<std::vector<std::string>> m_lines;  // loaded on first use
};

}  // namespace ketril
