#pragma once

// Finds the program a language server's command names. `dart` is looked up as typing it
// in the terminal finds it (the search path the user's shell reported, then this
// program's own), else in the SDK beside the `flutter` found the same way
// (<flutter root>/bin/cache/dart-sdk/bin/dart). Any other program is looked up on the
// same search paths, or taken as given when it is a path.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ketril {

// The full path of `program` for the server of `language`, or a message that says where
// it was looked for and how to make it found. `shellSearchPath` is the search path the
// user's shell reported (may be empty); `settingsFile` is named in the advice for
// programs other than Dart's.
[[nodiscard]] Result<std::string> findServerProgram(std::string_view language, std::string_view program,
                                                    std::string_view shellSearchPath, std::string_view settingsFile);

}  // namespace ketril
