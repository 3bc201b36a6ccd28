#pragma once

// The long-lived command shell: starting it, pumping its output to the page, and the two
// ways of writing to it.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace ketril {

// Starts the shell, its two output readers and its exit watcher, and stores its input
// writer and process in `app`. Failures are reported in the terminal view.
void initTerminal(App& app);

// Body of an output reader: forwards every read of at most 4096 bytes from `fd` to the
// page as one "terminal_log" event, until the pipe ends or fails.
void streamTerminal(App& app, int fd);

// Echoes `command` in the terminal view and writes it to the shell; a typed
// "cd TARGET" becomes a directory change followed by a listing. Skipped without a shell.
void ExecuteCommand(App& app, std::string_view command);

// Writes the directory-change line for `path`; shows nothing. Skipped without a shell.
void CdIntoFolder(App& app, std::string_view path);

// Echoes `command` and writes the directory change to `folder` (when given) and the
// command in one write, so that no other line can run between them.
void runInFolder(App& app, std::optional<std::string_view> folder, std::string_view command);

// The line that ExecuteCommand writes for `command` (without its line feed).
std::string shellLineFor(std::string_view command);

}  // namespace ketril
