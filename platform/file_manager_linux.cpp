#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace ketril::platform {

Result<void> openInFileManager(const std::string& path) {
    // The path is one argument of its own; no shell sees it.
    return launchDetached({"xdg-open", path});
}

Result<void> openWebAddress(const std::string& address) {
    if (!isWebAddress(address)) return fail("only http and https addresses are opened in the browser: " + address);
    return launchDetached({"xdg-open", address});
}

}  // namespace ketril::platform
