// The bridge operations of the project tree, file operations and project summary.

#include "app/bridge.hpp"

namespace ketril {

void addWorkspaceOperations(Catalogue&) {}

}  // namespace ketril
