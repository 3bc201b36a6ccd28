#pragma once

#include <vector>

#include "extensions/extension.hpp"

namespace ketril {

// The four extensions the workbench carries in its code, as new records.
std::vector<Extension> builtInExtensions();

}  // namespace ketril
