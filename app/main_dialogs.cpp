/*
 * The product build's choices: system dialogs, automation refused, and no resource recorder or
 * page override.
 */
#include "app/main_dialogs.hpp"

#include "app/host_dialogs.hpp"

namespace ketril {

std::unique_ptr<Dialogs> makeDialogs(platform::DesktopHost& host) {
    return std::make_unique<HostDialogs>(host);
}

bool automationAllowed() {
    return false;
}

std::function<void(std::string_view)> resourceRecorder() {
    // An empty std::function, so nothing is recorded.
    return {};
}

std::function<std::optional<platform::ServedFile>(std::string_view)> pageOverride() {
    return {};
}

}  // namespace ketril
