/*
 * Answers the app's folder and file choices with the desktop host's own system dialogs, passing
 * each title and filter list straight through.
 */
#pragma once

#include "app/bridge_context.hpp"
#include "platform/desktop_host.hpp"

namespace ketril {

// The desktop host's own system dialogs.
class HostDialogs final : public Dialogs {
public:
    explicit HostDialogs(platform::DesktopHost& host) : m_host(host) {}
    std::string chooseFolder(const std::string& title) override { return m_host.chooseFolder(title); }
    std::string chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override {
        return m_host.chooseFile(title, filters);
    }

private:
    // Held by reference, so the host must outlive these dialogs.
    platform::DesktopHost& m_host;
};

}  // namespace ketril
