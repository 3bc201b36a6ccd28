/*
 * Keeps the terminal's typed lines in memory, loading them from the stored JSON array on first use
 * and writing the whole array back after each record(); one mutex covers both the loading and the
 * writing.
 */
#include "app/command_history.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

constexpr std::string_view kFileName = "command_history.json";
// Far above what the kept lines can fill; a larger file is not a history this wrote.
constexpr std::size_t kMostHistoryBytes = 16u << 20;

}  // namespace

CommandHistory::CommandHistory(std::string configFolder)
    : m_folder(configFolder.empty() ? std::string() : platform::joinPath(configFolder, "KetrilBuilder")) {}

void CommandHistory::loadLocked() {
    // The list is set up even when the file is missing or unreadable, so a failed read is not
    // tried again on each call.
    if (m_lines) return;
    m_lines.emplace();
    if (m_folder.empty()) return;
    auto text = platform::readWholeFile(platform::joinPath(m_folder, kFileName), kMostHistoryBytes);
    if (!text) return;
    // A damaged file starts a new history rather than failing the terminal.
    auto stored = nlohmann::json::parse(*text, nullptr, false);
    if (!stored.is_array()) return;
    for (const auto& entry : stored)
        if (entry.is_string()) m_lines->push_back(entry.get<std::string>());
    // Keeps only the newest kLongest: a stored array of 520 lines loses its first 20.
    if (m_lines->size() > kLongest) m_lines->erase(m_lines->begin(), m_lines->end() - kLongest);
}

void CommandHistory::record(std::string_view line) {
    // The blank check uses the trimmed text, but the line is stored as typed.
    if (trimUnicodeSpace(line).empty()) return;
    std::lock_guard lock(m_mutex);
    loadLocked();
    m_lines->emplace_back(line);
    // After loading, the list holds at most kLongest, so one append passes it by at most one and
    // erasing one line is enough.
    if (m_lines->size() > kLongest) m_lines->erase(m_lines->begin());
    if (m_folder.empty()) return;
    // If the folder cannot be made, the line stays in memory only and nothing is written.
    if (!platform::createFolderTree(m_folder)) return;
    (void)platform::replaceFileContent(platform::joinPath(m_folder, kFileName), toJsonText(nlohmann::json(*m_lines)));
}

std::vector<std::string> CommandHistory::lines() {
    std::lock_guard lock(m_mutex);
    loadLocked();
    return *m_lines;
}

}  // namespace ketril
