// Test build only: dialogs answered from a script the test writes, so that end-to-end
// tests can choose folders and files without a person. The file named by
// KETRIL_DIALOG_SCRIPT holds one answer per line, used in order ("<cancel>" cancels);
// once the answers run out, the real dialog shows. Every title asked is appended to the
// same file name plus ".log".

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "bridge/build_variant.hpp"
#include "bridge/embedded_assets.hpp"

namespace ketril {

namespace {

class ScriptedDialogs final : public platform::Dialogs {
public:
    ScriptedDialogs(std::shared_ptr<platform::Dialogs> host, std::string script)
        : m_host(std::move(host)), m_script(std::move(script)) {}

    Result<std::string> chooseFolder(const std::string& title) override {
        if (auto answer = next(title)) return answered(*answer);
        return m_host->chooseFolder(title);
    }
    Result<std::string> chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override {
        std::string asked = title;
        for (const FileFilter& filter : filters) asked += " | " + filter.displayName + " (" + filter.pattern + ")";
        if (auto answer = next(asked)) return answered(*answer);
        return m_host->chooseFile(title, filters);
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
            return line;
        }
        return std::nullopt;
    }

    static Result<std::string> answered(const std::string& line) {
        if (line == "<cancel>") return cancelled();
        return line;
    }

    std::shared_ptr<platform::Dialogs> m_host;
    std::string m_script;
    std::mutex m_mutex;
    size_t m_used = 0;
};

}  // namespace

std::shared_ptr<platform::Dialogs> makeDialogs(platform::DesktopHost& host) {
    const char* script = std::getenv("KETRIL_DIALOG_SCRIPT");
    if (script && *script) return std::make_shared<ScriptedDialogs>(host.dialogs(), script);
    return host.dialogs();
}

bool automationAllowed() {
    return true;
}

// WebKit's WebDriver tells the program where to reach the driver in
// WEBKIT_INSPECTOR_SERVER; the end-to-end harness starts it with "--automation" to keep
// that one variable (without it, WebDriver cannot drive the window). The
// other inspector variables (an HTTP inspector, a pipe) are cleared like in the product,
// unless the test asks for them with KETRIL_ALLOW_INSPECTOR=1.
std::vector<std::string> keptInspectorVariables(std::span<char* const> arguments) {
    const char* allow = std::getenv("KETRIL_ALLOW_INSPECTOR");
    if (allow && std::string_view(allow) == "1")
        return {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"};
    bool automation = std::any_of(arguments.begin(), arguments.end(),
                                  [](const char* argument) { return argument && std::string_view(argument) == "--automation"; });
    if (automation) return {"WEBKIT_INSPECTOR_SERVER"};
    return {};
}

// KETRIL_CONTENT_SECURITY_POLICY, when set (even to nothing), replaces the policy, so
// that a test can show what the host blocks without the page's own policy.
std::string contentSecurityPolicy(std::string_view policy) {
    const char* replaced = std::getenv("KETRIL_CONTENT_SECURITY_POLICY");
    return replaced ? std::string(replaced) : std::string(policy);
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
