#include "platform/shell_dialect.hpp"

namespace ketril::platform {

// ---- POSIX ---------------------------------------------------------------------------

std::vector<std::string> PosixShellDialect::shellCommand() const {
    return {"bash", "--noprofile", "--norc"};
}

std::vector<std::string> PosixShellDialect::fallbackShellCommand() const {
    return {"/bin/sh"};
}

bool PosixShellDialect::usesBashIntegration() const {
    return true;
}

std::string PosixShellDialect::readyLine() const {
    return "printf '%s\\n' '[KETRIL SHELL READY]'";
}

std::string PosixShellDialect::quote(std::string_view value) const {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string PosixShellDialect::directoryChange(std::string_view folder) const {
    return "cd -- " + quote(folder);
}

std::string PosixShellDialect::cdShortcut(std::string_view target) const {
    // A leading "~" means the home folder, as anyone typing cd in a POSIX shell expects;
    // quoting would otherwise take it literally. Everything after it stays quoted.
    if (target == "~") return "cd -- \"$HOME\"; ls -C";
    if (target.starts_with("~/")) return "cd -- \"$HOME\"" + quote(target.substr(1)) + "; ls -C";
    return "cd -- " + quote(target) + "; ls -C";
}

std::string PosixShellDialect::printCurrentDirectory() const {
    return "printf 'Current Directory: %s\\n' \"$PWD\"";
}

std::string PosixShellDialect::projectCreate(std::string_view name) const {
    return "flutter create " + quote(name);
}

std::string PosixShellDialect::creationMessage(std::string_view name) const {
    return "printf '%s\\n' " + quote("[SUCCESS] Project Created: " + std::string(name));
}

std::string PosixShellDialect::splitDebugInfo(std::string_view folder) const {
    return "--split-debug-info=" + quote(folder);
}

std::string PosixShellDialect::searchPathAdvice() const {
    return "Add the bin folder of your Flutter SDK to PATH in ~/.bashrc or ~/.profile (for example: export "
           "PATH=\"$HOME/flutter/bin:$PATH\")";
}

std::string PosixShellDialect::searchPathPrepend(std::string_view folder) const {
    return "export PATH=" + quote(folder) + "\"${PATH:+:$PATH}\"";
}

// ---- cmd.exe -------------------------------------------------------------------------

std::vector<std::string> CmdShellDialect::shellCommand() const {
    return {"cmd.exe", "/Q", "/K", "echo [KETRIL SHELL READY]"};
}

std::vector<std::string> CmdShellDialect::fallbackShellCommand() const {
    return {};
}

bool CmdShellDialect::usesBashIntegration() const {
    return false;
}

std::string CmdShellDialect::readyLine() const {
    return {};
}

std::string CmdShellDialect::quote(std::string_view value) const {
    // cmd.exe has no escape for a double quote inside a quoted value; dropping them keeps
    // the value from closing its quotes early. File names cannot hold one anyway.
    std::string quoted = "\"";
    for (char c : value)
        if (c != '"') quoted.push_back(c);
    quoted.push_back('"');
    return quoted;
}

std::string CmdShellDialect::directoryChange(std::string_view folder) const {
    return "cd /d " + quote(folder);
}

std::string CmdShellDialect::cdShortcut(std::string_view target) const {
    return "cd /d " + quote(target) + " & dir /w";
}

std::string CmdShellDialect::printCurrentDirectory() const {
    return "echo Current Directory: %cd%";
}

std::string CmdShellDialect::projectCreate(std::string_view name) const {
    return "flutter create " + quote(name);
}

std::string CmdShellDialect::creationMessage(std::string_view name) const {
    // echo takes its text unquoted, so a name such as "x&calc" would end the echo and run
    // a command. The characters cmd.exe acts on are escaped with a caret; "%" and the
    // double quote cannot be escaped on an interactive line and are left out.
    std::string line = "echo [SUCCESS] Project Created: ";
    for (char c : name) {
        switch (c) {
            case '&': case '|': case '<': case '>': case '^': case '(': case ')':
                line.push_back('^');
                line.push_back(c);
                break;
            case '%': case '"': case '\r': case '\n':
                break;
            default:
                line.push_back(c);
        }
    }
    return line;
}

std::string CmdShellDialect::splitDebugInfo(std::string_view folder) const {
    return "--split-debug-info=" + quote(folder);
}

std::string CmdShellDialect::searchPathAdvice() const {
    return "Add the bin folder of your Flutter SDK (for example C:\\src\\flutter\\bin) to the Path variable under "
           "Edit environment variables for your account";
}

std::string CmdShellDialect::searchPathPrepend(std::string_view folder) const {
    // Inside `set "NAME=VALUE"` nothing is quoted, and cmd.exe expands %NAME% and (with
    // delayed expansion) !NAME! there: a folder holding those characters, a quote or a
    // separator of Path is not written into the line at all.
    if (folder.empty() || folder.find_first_of("\"%!;\r\n") != std::string_view::npos) return {};
    return "set \"PATH=" + std::string(folder) + ";%PATH%\"";
}

const ShellDialect& shellDialectFor(OperatingSystem system) {
    static const CmdShellDialect cmd;
    static const PosixShellDialect posix;
    if (system == OperatingSystem::Windows) return cmd;
    return posix;
}

const ShellDialect& hostShellDialect() {
    return shellDialectFor(hostOperatingSystem());
}

}  // namespace ketril::platform
