#pragma once

// The text of every line the workbench writes to its command shell. The same operations
// run on every platform; only the shell's language differs, and one class per dialect
// owns that text. Every value from the user, a file name or the page is quoted here.

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_system.hpp"

namespace ketril::platform {

class ShellDialect {
public:
    virtual ~ShellDialect() = default;

    // The shell program with its arguments, and a fallback program when it is missing.
    [[nodiscard]] virtual std::vector<std::string> shellCommand() const = 0;
    [[nodiscard]] virtual std::vector<std::string> fallbackShellCommand() const = 0;
    // Whether the shell program is bash, which runs on a pseudo-terminal with the
    // workbench's integration script (command start and end markers). Otherwise the
    // shell command runs as it is, on pipes.
    [[nodiscard]] virtual bool usesBashIntegration() const = 0;
    // A line to write once the shell has started, so that it announces itself; empty when
    // the shell's own arguments already do so.
    [[nodiscard]] virtual std::string readyLine() const = 0;

    // `value` as one literal argument.
    [[nodiscard]] virtual std::string quote(std::string_view value) const = 0;
    // Change the shell's directory (and drive) to `folder`.
    [[nodiscard]] virtual std::string directoryChange(std::string_view folder) const = 0;
    // Change to `folder` and run `command` there, in one line, only if the change worked.
    // Without a command the line is the change alone (a line ending in "&&" would leave
    // the shell waiting for the rest).
    [[nodiscard]] std::string inFolder(std::string_view folder, std::string_view command) const {
        if (command.find_first_not_of(" \t") == std::string_view::npos) return directoryChange(folder);
        return andThen(directoryChange(folder), command);
    }
    // One line that runs `first`, then `second` only if `first` succeeded.
    [[nodiscard]] std::string andThen(std::string_view first, std::string_view second) const {
        return std::string(first) + " && " + std::string(second);
    }
    // A typed `cd TARGET`: change there, then list the folder that is current.
    [[nodiscard]] virtual std::string cdShortcut(std::string_view target) const = 0;
    // Print "Current Directory: " and the shell's current folder.
    [[nodiscard]] virtual std::string printCurrentDirectory() const = 0;
    // Generate a new Flutter project named `name` in the current folder.
    [[nodiscard]] virtual std::string projectCreate(std::string_view name) const = 0;
    // Print "[SUCCESS] Project Created: " and the name.
    [[nodiscard]] virtual std::string creationMessage(std::string_view name) const = 0;
    // The `--split-debug-info=` argument naming `folder`.
    [[nodiscard]] virtual std::string splitDebugInfo(std::string_view folder) const = 0;
    // How a user of this shell puts the Flutter SDK's bin folder on the search path.
    [[nodiscard]] virtual std::string searchPathAdvice() const = 0;
    // Put `folder` first on the running shell's search path; empty text when the folder
    // cannot be written into a line of this shell safely.
    [[nodiscard]] virtual std::string searchPathPrepend(std::string_view folder) const = 0;
};

// POSIX shells (bash, sh): single quotes, with a quote inside written as '\''.
class PosixShellDialect final : public ShellDialect {
public:
    std::vector<std::string> shellCommand() const override;
    std::vector<std::string> fallbackShellCommand() const override;
    bool usesBashIntegration() const override;
    std::string readyLine() const override;
    std::string quote(std::string_view value) const override;
    std::string directoryChange(std::string_view folder) const override;
    std::string cdShortcut(std::string_view target) const override;
    std::string printCurrentDirectory() const override;
    std::string projectCreate(std::string_view name) const override;
    std::string creationMessage(std::string_view name) const override;
    std::string splitDebugInfo(std::string_view folder) const override;
    std::string searchPathAdvice() const override;
    std::string searchPathPrepend(std::string_view folder) const override;
};

// The Windows command interpreter: double quotes around values.
class CmdShellDialect final : public ShellDialect {
public:
    std::vector<std::string> shellCommand() const override;
    std::vector<std::string> fallbackShellCommand() const override;
    bool usesBashIntegration() const override;
    std::string readyLine() const override;
    std::string quote(std::string_view value) const override;
    std::string directoryChange(std::string_view folder) const override;
    std::string cdShortcut(std::string_view target) const override;
    std::string printCurrentDirectory() const override;
    std::string projectCreate(std::string_view name) const override;
    std::string creationMessage(std::string_view name) const override;
    std::string splitDebugInfo(std::string_view folder) const override;
    std::string searchPathAdvice() const override;
    std::string searchPathPrepend(std::string_view folder) const override;
};

// The dialect of the shell that `system` runs, and of this build's own.
const ShellDialect& shellDialectFor(OperatingSystem system);
const ShellDialect& hostShellDialect();

}  // namespace ketril::platform
