#pragma once

// Installing an extension from a file the user picks: a JSON extension file, stored as
// it is, or a VS Code package, converted and stored as JSON.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/result.hpp"
#include "extensions/extension.hpp"

namespace ketril {

// Asks for a file, checks or converts it, and stores it in the extension folder under
// the name its id gives. Gives the installed record, none when the user cancelled, or
// the failed step's message; nothing on disk changes on failure.
[[nodiscard]] Result<std::optional<Extension>> InstallExtensionFromFile(App& app);

// The file name (without ".json") for an extension id: each of / \ : * ? " < > | (and
// NUL) becomes "_", Unicode white space is trimmed from both ends, and nothing left
// gives "extension".
std::string sanitizeExtensionFileName(std::string_view id);

}  // namespace ketril
