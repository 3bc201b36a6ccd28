#include "platform/installer_launch.hpp"

namespace ketril::platform {

// Linux has no system-wide verification of installer publishers, so nothing downloaded
// is ever vouched for, and therefore nothing downloaded is ever executed.
Result<void> verifyInstallerSignature(const std::string&) {
    return fail("this system cannot verify the publisher of an installer");
}

Result<void> runInstallerAndWait(const std::string&) {
    return fail("installers are not launched on this system");
}

}  // namespace ketril::platform
