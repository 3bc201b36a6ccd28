// Test build only: dialogs answered from a script the test writes, so that end-to-end
// tests can choose folders and files without a person. The file named by
// KETRIL_DIALOG_SCRIPT holds one answer per line, used in order ("<cancel>" cancels);
// once the answers run out, the real dialog shows. Every title asked is appended to the
// same file name plus ".log".

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "app/host_dialogs.hpp"
#include "app/embedded_assets.hpp"
#include "app/main_dialogs.hpp"

namespace ketril {

namespace {

class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs(platform::DesktopHost& host, std::string script) : m_host(host), m_script(std::move(script)) {}

    std::string chooseFolder(const std::string& title) override {
        if (auto answer = next(title)) return *answer;
        return m_host.chooseFolder(title);
    }
    std::string chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override {
        std::string asked = title;
        for (const FileFilter& filter : filters) asked += " | " + filter.displayName + " (" + filter.pattern + ")";
        if (auto answer = next(asked)) return *answer;
        return m_host.chooseFile(title, filters);
    }

private:
    std::optional<std::string> next(const std::string& asked) {
        std::lock_guard lock(m_mutex);
        std::ofstream(m_script + ".log", std::ios::app) << asked << '\n';
        std::ifstream script(m_script);
        std::string line;
        for (size_t index = 0; std::getline(script, line); ++index) {
            if (index < m_used) continue;
            ++m_used;
            return line == "<cancel>" ? std::string() : line;
        }
        return std::nullopt;
    }

    platform::DesktopHost& m_host;
    std::string m_script;
    std::mutex m_mutex;
    size_t m_used = 0;
};

}  // namespace

std::unique_ptr<Dialogs> makeDialogs(platform::DesktopHost& host) {
    const char* script = std::getenv("KETRIL_DIALOG_SCRIPT");
    if (script && *script) return std::make_unique<ScriptedDialogs>(host, script);
    return std::make_unique<HostDialogs>(host);
}

bool automationAllowed() {
    return true;
}

// KETRIL_REQUEST_LOG names a file that receives one line per address the page loads.
std::function<void(std::string_view)> resourceRecorder() {
    const char* log = std::getenv("KETRIL_REQUEST_LOG");
    if (!log || !*log) return {};
    return [file = std::string(log)](std::string_view address) {
        std::ofstream(file, std::ios::app) << address << '\n';
    };
}

}  // namespace ketril

namespace ketril {

// KETRIL_PAGE_DIR names a folder whose files are served in place of the embedded page.
std::function<std::optional<platform::ServedFile>(std::string_view)> pageOverride() {
    const char* folder = std::getenv("KETRIL_PAGE_DIR");
    if (!folder || !*folder) return {};
    return [root = std::string(folder)](std::string_view path) -> std::optional<platform::ServedFile> {
        static std::mutex mutex;
        static std::map<std::string, std::string> files;  // kept for the life of the process
        std::string relative(path.substr(0, path.find_first_of("?#")));
        if (relative.empty() || relative == "/") relative = "/index.html";
        if (relative.find("..") != std::string::npos) return std::nullopt;
        std::lock_guard lock(mutex);
        auto [entry, added] = files.try_emplace(relative);
        if (added) {
            std::ifstream file(root + relative, std::ios::binary);
            if (!file) {
                files.erase(entry);
                return std::nullopt;
            }
            std::ostringstream bytes;
            bytes << file.rdbuf();
            entry->second = bytes.str();
        }
        return platform::ServedFile{reinterpret_cast<const unsigned char*>(entry->second.data()), entry->second.size(),
                                    mimeTypeFor(relative)};
    };
}

}  // namespace ketril
