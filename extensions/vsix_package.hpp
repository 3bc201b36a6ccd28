#pragma once

// Conversion of a VS Code extension package (.vsix, a ZIP archive) into an extension
// record. Only the package manifest is read; its contributions become commands that the
// catalogue lists but that cannot be run.

#include <cstddef>
#include <string>

#include "base/result.hpp"
#include "extensions/extension.hpp"

namespace ketril {

// A manifest that inflates past this size is refused rather than read into memory.
inline constexpr std::size_t kMaxManifestBytes = 16u << 20;

// Converts the package at `path`. Fails with the archive reader's message, with
// "package.json not found in VSIX", or with the JSON reader's message.
[[nodiscard]] Result<Extension> extensionFromVSIX(const std::string& path);


}  // namespace ketril
