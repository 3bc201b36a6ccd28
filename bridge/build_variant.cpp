/*
 * The product build's answers to the variant hooks: the host's own dialogs, no automation, no kept
 * inspector variables, the policy unchanged, and an empty recorder and page override.
 */
#include "bridge/build_variant.hpp"

namespace ketril {

std::shared_ptr<platform::Dialogs> makeDialogs(platform::DesktopHost& host) {
    return host.dialogs();
}

bool automationAllowed() {
    return false;
}

std::vector<std::string> keptInspectorVariables(std::span<char* const>) {
    return {};
}

std::string contentSecurityPolicy(std::string_view policy) {
    return std::string(policy);
}

std::function<void(std::string_view)> resourceRecorder() {
    return {};
}

std::function<std::optional<platform::ServedFile>(std::string_view)> pageOverride() {
    return {};
}

}  // namespace ketril
