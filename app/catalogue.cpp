/*
 * Builds the operation catalogue by letting each feature group add its own operations, in a fixed
 * order.
 */
#include "app/bridge.hpp"

namespace ketril {

Catalogue buildCatalogue() {
    Catalogue catalogue;
    addShellOperations(catalogue);
    addWorkspaceOperations(catalogue);
    addExtensionOperations(catalogue);
    addInstallerOperations(catalogue);
    return catalogue;
}

}  // namespace ketril
