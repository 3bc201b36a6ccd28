#pragma once

// The extension folder and the catalogue built from the built-ins and the stored files.

#include <string>
#include <vector>

#include "app/app.hpp"
#include "extensions/extension.hpp"

namespace ketril {

// The folder that holds the stored extensions: the user's configuration directory joined
// with "KetrilBuilder/extensions", or "ketril_builder_extensions" in the working folder
// when there is no configuration directory. Never fails; nothing is created.
std::string extensionsDir(const App& app);

// The catalogue: the four built-ins, then every valid stored extension in ascending
// byte order of file name, each with `BuiltIn` false. Files that cannot be read or are
// not valid extensions are left out silently. Never fails.
std::vector<Extension> GetExtensions(const App& app);

}  // namespace ketril
