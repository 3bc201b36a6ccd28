#pragma once

#include <string>

#include "base/result.hpp"

namespace ketril::platform {

// Shows `path` in the system's file manager without waiting for it.
[[nodiscard]] Result<void> openInFileManager(const std::string& path);

}  // namespace ketril::platform
