#pragma once

// Finds a program as typing its name in the terminal finds it: on the search path the
// user's shell reported, then on this program's own. A name that holds a slash or a
// backslash is a path and is taken as given when it can be run.

#include <string>
#include <string_view>

namespace ketril {

// Whether `program` names a path rather than a program to look up.
[[nodiscard]] bool isProgramPath(std::string_view program);

// The full path of `program`, or empty text when it is not found. `shellSearchPath` is
// the search path the user's shell reported (may be empty).
[[nodiscard]] std::string findProgram(std::string_view program, std::string_view shellSearchPath);

}  // namespace ketril
