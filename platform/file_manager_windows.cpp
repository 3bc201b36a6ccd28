#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace ketril::platform {

Result<void> openInFileManager(const std::string& path) {
    // Explorer takes the folder as its one argument, quoted by spawnProcess's rules.
    return launchDetached({"explorer", path});
}

Result<void> openWebAddress(const std::string& address) {
    if (!isWebAddress(address)) return fail("only http and https addresses are opened in the browser: " + address);
    return launchDetached({"explorer", address});
}

}  // namespace ketril::platform
