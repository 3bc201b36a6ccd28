/*
 * Resolves a program name to a full path, trying the search path the user's shell reported before
 * this process's own.
 */
#include "app/program_search.hpp"

#include "platform/process.hpp"

namespace ketril {

bool isProgramPath(std::string_view program) {
    return program.find('/') != std::string_view::npos || program.find('\\') != std::string_view::npos;
}

std::string findProgram(std::string_view program, std::string_view shellSearchPath) {
    if (isProgramPath(program)) return platform::findOnSearchPath(program);
    std::string found;
    if (!shellSearchPath.empty()) found = platform::findOnSearchPath(program, shellSearchPath);
    // Also reached when the shell's path is empty or did not hold the program.
    if (found.empty()) found = platform::findOnSearchPath(program);
    return found;
}

}  // namespace ketril
