#pragma once

// What the user types into the terminal's input line, and the bare directory change the
// page may ask for.

#include <string>
#include <string_view>

#include "app/app.hpp"

namespace ketril {

// Echoes `command` in the terminal view and writes it to the shell; a typed
// "cd TARGET" becomes a directory change followed by a listing. Skipped without a shell.
void ExecuteCommand(App& app, std::string_view command);

// Writes the directory-change line for `path`; shows nothing. Skipped without a shell.
void CdIntoFolder(App& app, std::string_view path);

// The line that ExecuteCommand writes for `command` (without its line feed).
std::string shellLineFor(std::string_view command);

}  // namespace ketril
