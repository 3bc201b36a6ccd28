#include "bridge/build_variant.hpp"

namespace ketril {

std::shared_ptr<platform::Dialogs> makeDialogs(platform::DesktopHost& host) {
    return host.dialogs();
}

bool automationAllowed() {
    return false;
}

std::function<void(std::string_view)> resourceRecorder() {
    return {};
}

std::function<std::optional<platform::ServedFile>(std::string_view)> pageOverride() {
    return {};
}

}  // namespace ketril
