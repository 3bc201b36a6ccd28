// The bridge operations of the tool catalogue and download task.

#include "app/bridge.hpp"

namespace ketril {

void addInstallerOperations(Catalogue&) {}

}  // namespace ketril
