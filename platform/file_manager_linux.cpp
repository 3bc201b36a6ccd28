#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace ketril::platform {

Result<void> openInFileManager(const std::string& path) {
    // The path is one argument of its own; no shell sees it.
    return launchDetached({"xdg-open", path});
}

}  // namespace ketril::platform
