#include "tests/support/harness.hpp"

#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace ketril::testing {

void AnsweredDialogs::answer(std::string reply) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(reply));
}

Result<std::string> AnsweredDialogs::next(const std::string& title) {
    std::lock_guard lock(m_mutex);
    m_titles.push_back(title);
    if (m_answers.empty()) return cancelled();
    std::string reply = std::move(m_answers.front());
    m_answers.pop_front();
    if (reply.empty()) return cancelled();
    return reply;
}

Result<std::string> AnsweredDialogs::chooseFolder(const std::string& title) { return next(title); }

Result<std::string> AnsweredDialogs::chooseFile(const std::string& title, const std::vector<FileFilter>& filters) {
    {
        std::lock_guard lock(m_mutex);
        m_filters = filters;
    }
    return next(title);
}

std::vector<FileFilter> AnsweredDialogs::filtersAsked() const {
    std::lock_guard lock(m_mutex);
    return m_filters;
}

std::vector<std::string> AnsweredDialogs::titlesAsked() const {
    std::lock_guard lock(m_mutex);
    return m_titles;
}

PageRecorder::PageRecorder()
    : ctx(std::make_shared<WindowContext>([this](std::string item) { queue.push(std::move(item)); },
                                          std::shared_ptr<platform::Dialogs>(std::shared_ptr<void>(), &dialogs))) {}

void PageRecorder::collect() {
    for (;;) {
        std::string batch = queue.drain(1u << 20);
        if (batch.empty()) return;
        for (auto& item : nlohmann::json::parse(batch)) m_items.push_back(std::move(item));
    }
}

std::vector<nlohmann::json> PageRecorder::items() {
    std::lock_guard lock(m_mutex);
    collect();
    return m_items;
}

std::vector<std::string> PageRecorder::terminalEvents() {
    std::vector<std::string> texts;
    for (const auto& item : items())
        if (item["k"] == "e" && item["n"] == "terminal_log") texts.push_back(item["d"][0].get<std::string>());
    return texts;
}

std::string PageRecorder::terminalText() {
    std::string text;
    for (const auto& event : terminalEvents()) text += event;
    return text;
}

nlohmann::json PageRecorder::waitForReply(const nlohmann::json& id, std::chrono::milliseconds timeout) {
    nlohmann::json reply;
    eventually(
        [&] {
            for (const auto& item : items())
                if (item["k"] == "r" && item["id"] == id) {
                    reply = item;
                    return true;
                }
            return false;
        },
        timeout);
    return reply;
}

bool PageRecorder::waitForTerminal(const std::string& needle, std::chrono::milliseconds timeout) {
    return eventually([&] { return terminalText().find(needle) != std::string::npos; }, timeout);
}

CapturedShellInput::CapturedShellInput(App& app) {
    auto pipe = platform::createPipe();
    m_readEnd = std::move(pipe->readEnd);
    app.shell().attachInput(std::move(pipe->writeEnd));
}

std::string CapturedShellInput::readFor(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{m_readEnd.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(m_readEnd.fd(), buffer, sizeof buffer);
        if (n <= 0) break;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
    return std::exchange(m_pending, {});
}

std::vector<std::string> CapturedShellInput::readLines(size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines;
    std::string data;
    while (std::chrono::steady_clock::now() < deadline) {
        data += readFor(20ms);
        lines.clear();
        size_t start = 0;
        for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(data.substr(start, end - start));
        if (lines.size() >= count) break;
    }
    return lines;
}

TempFolder::TempFolder() {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() / ("ketril-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

void writeScript(const std::filesystem::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

std::string currentSearchPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "";
}

}  // namespace

StandInTools::StandInTools(const std::string& version) : m_savedPath(currentSearchPath()) {
    std::ofstream(m_folder.path() / "version.txt") << version;
    setDevices("[]\n");
    setStatus(0);
    const std::string here = m_folder.path().string();
    writeScript(m_folder.path() / "flutter",
                "if [ \"$1\" = \"--version\" ]; then cat '" + here + "/version.txt'; exit 0; fi\n"
                "if [ \"$1\" = \"devices\" ]; then echo run >> '" + here + "/devices.runs'; cat '" + here +
                    "/devices.txt'; exit \"$(cat '" + here + "/devices.status')\"; fi\n"
                "echo \"[flutter] $* @ $PWD\"\n"
                "exit \"$(cat '" + here + "/status')\"\n");
    writeScript(m_folder.path() / "dart", "echo \"[dart] $* @ $PWD\"\n");
    ::setenv("PATH", (m_folder.path().string() + ":" + m_savedPath).c_str(), 1);
}

StandInTools::~StandInTools() { ::setenv("PATH", m_savedPath.c_str(), 1); }

void StandInTools::setDevices(const std::string& output, int status) {
    std::ofstream(m_folder.path() / "devices.txt") << output;
    std::ofstream(m_folder.path() / "devices.status") << status;
}

void StandInTools::setStatus(int status) {
    std::ofstream(m_folder.path() / "status") << status;
}

int StandInTools::devicesRuns() const {
    std::ifstream runs(m_folder.path() / "devices.runs");
    int count = 0;
    for (std::string line; std::getline(runs, line);) ++count;
    return count;
}

SearchPathOverride::SearchPathOverride(const std::string& path) : m_savedPath(currentSearchPath()) {
    ::setenv("PATH", path.c_str(), 1);
}

SearchPathOverride::~SearchPathOverride() { ::setenv("PATH", m_savedPath.c_str(), 1); }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

}  // namespace ketril::testing
