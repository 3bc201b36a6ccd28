#pragma once

#include <string_view>

#include "app/app.hpp"
#include "base/result.hpp"

namespace ketril {

// Runs the first command `commandId` of an extension `extensionId` in a freshly built
// catalogue: an unsupported command only shows its note; any other is written to the
// shell, after a change into the project folder when it needs one. Fails with
// "extension command not found", "extension command is empty" or
// "open a Flutter project first".
[[nodiscard]] Result<void> RunExtensionCommand(App& app, std::string_view extensionId, std::string_view commandId,
                                               std::string_view path);

}  // namespace ketril
