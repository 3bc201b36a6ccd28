#include "platform/host_system.hpp"

namespace ketril::platform {

OperatingSystem hostOperatingSystem() {
    return OperatingSystem::Linux;
}

}  // namespace ketril::platform
