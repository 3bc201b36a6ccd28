#include "shell/command_shell.hpp"

#include "base/utf8.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

namespace {

// A typed "cd" target may carry the quotes the user would write in a shell; the target
// is quoted again for the dialect, so one surrounding pair is taken off first.
std::string_view withoutSurroundingQuotes(std::string_view target) {
    if (target.size() >= 2 && (target.front() == '"' || target.front() == '\'') && target.back() == target.front())
        return target.substr(1, target.size() - 2);
    return target;
}

bool isCdShortcut(std::string_view trimmed) {
    return trimmed.size() >= 3 && (trimmed[0] == 'c' || trimmed[0] == 'C') && (trimmed[1] == 'd' || trimmed[1] == 'D') &&
           trimmed[2] == ' ';
}

}  // namespace

std::string shellLineFor(std::string_view command) {
    std::string_view trimmed = trimUnicodeSpace(command);
    if (!isCdShortcut(trimmed)) return std::string(command);
    std::string_view target = withoutSurroundingQuotes(trimUnicodeSpace(trimmed.substr(3)));
    return platform::hostShellDialect().cdShortcut(target);
}

void ExecuteCommand(App& app, std::string_view command) {
    app.shell().runLine(command, shellLineFor(command), std::nullopt, ShellSession::Origin::User);
}

void CdIntoFolder(App& app, std::string_view path) {
    app.shell().changeDirectory(path, ShellSession::Announce::No);
}

}  // namespace ketril
