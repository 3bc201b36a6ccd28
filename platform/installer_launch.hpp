#pragma once

// Launching a downloaded installer, which only happens after the operating system's trust
// verification has vouched for its publisher.

#include <string>

#include "base/result.hpp"

namespace ketril::platform {

// Checks the publisher signature of a downloaded program or installer package with the
// operating system's trust verification. Fails with the reason the file is not launched.
[[nodiscard]] Result<void> verifyInstallerSignature(const std::string& path);

// Opens the file with the program the system associates with its type and waits until
// that program ends. Fails when it cannot start or ends with a non-zero status.
[[nodiscard]] Result<void> runInstallerAndWait(const std::string& path);

}  // namespace ketril::platform
