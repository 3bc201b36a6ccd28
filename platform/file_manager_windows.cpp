#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace ketril::platform {

Result<void> openInFileManager(const std::string& path) {
    // Explorer takes the folder as its one argument, quoted by spawnProcess's rules.
    return launchDetached({"explorer", path});
}

}  // namespace ketril::platform
