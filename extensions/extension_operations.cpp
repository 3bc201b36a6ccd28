// The bridge operations of the extension catalogue, import and command execution.

#include "app/bridge.hpp"

namespace ketril {

void addExtensionOperations(Catalogue&) {}

}  // namespace ketril
