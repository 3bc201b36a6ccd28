#pragma once

// What makes an interactive bash on a pseudo-terminal fit the workbench: a start-up
// script given to bash in place of ~/.bashrc, and the private escape sequences (markers)
// through which that shell reports its state in its own output.
//
// Marker form: ESC ] 6973 ; TOKEN ; KIND [; VALUE] BEL, where TOKEN is a random text
// known only to the shell and this process (it is not exported), so a program that
// prints a look-alike sequence cannot fake one. Kinds:
//   R          the shell has loaded its start-up files and waits for its first command
//   S          a command line has been read and starts now
//   E;STATUS   the shell waits for the next command; STATUS is the last exit status
//   C          the line read so far is incomplete (an open quote or block)
//   P;PATH     the shell's search path, sent at start and whenever it changed

#include <string>
#include <string_view>
#include <vector>

namespace ketril {

inline constexpr std::string_view kMarkerNumber = "6973";

// A fresh random token for one shell's markers (hexadecimal digits).
std::string newMarkerToken();

// The bash start-up script for markers carrying `token`. It loads the user's own
// start-up files as a login terminal would (each at most once), empties the prompts,
// turns line editing, history and the terminal's echo off, sets PAGER and GIT_PAGER to
// cat, prints "[KETRIL SHELL READY]" once, and reports state through markers.
std::string bashIntegrationScript(std::string_view token);

// The bash arguments that run `scriptPath` as the start-up script of an interactive shell.
std::vector<std::string> bashIntegrationArguments(const std::string& bash, const std::string& scriptPath);

}  // namespace ketril
