/*
 * The POSIX build always reports Linux and never reports Wine.
 */
#include "platform/host_system.hpp"

namespace ketril::platform {

OperatingSystem hostOperatingSystem() {
    return OperatingSystem::Linux;
}

bool runsUnderWine() {
    return false;
}

}  // namespace ketril::platform
