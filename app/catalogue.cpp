#include "app/bridge.hpp"

namespace ketril {

Catalogue buildCatalogue() {
    Catalogue catalogue;
    addShellOperations(catalogue);
    return catalogue;
}

}  // namespace ketril
