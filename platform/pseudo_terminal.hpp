#pragma once

// A program running on a pseudo-terminal of its own, as the command shell needs it: the
// program sees a real terminal (line editing rules, Ctrl+C semantics, colours, window
// size), and this side reads what it prints, types into it, resizes it and interrupts
// whatever runs in its foreground. The POSIX build implements this in
// pseudo_terminal_posix.cpp; a Windows build adds a ConPTY version behind the same
// declarations.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace ketril::platform {

struct PseudoTerminalOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on the search path
    std::string workingFolder;      // empty: this process's current folder
    // Variables added to a copy of this process's environment, replacing any of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    int columns = 80;
    int rows = 24;
    // Whether the terminal echoes what is typed. Off from the first byte when false, so
    // nothing written before the program has started is echoed back.
    bool echo = true;
};

// The outcome of one read from the terminal.
struct TerminalRead {
    size_t count = 0;        // bytes delivered into the buffer
    bool ended = false;      // every holder of the terminal's program side has closed it
    bool cancelled = false;  // cancelReads() was called
    std::string error;       // non-empty when the read failed
};

// How hard to interrupt the program in the terminal's foreground.
enum class Interruption {
    Interrupt,  // as Ctrl+C does
    Terminate,  // ask it to end
    Kill,       // end it without asking
};

class PseudoTerminal {
public:
    // Starts the program in a new session whose controlling terminal is a new
    // pseudo-terminal, with default signal handling and no blocked signals. Fails with the
    // system's message (for example when the program or the working folder is missing).
    [[nodiscard]] static Result<std::unique_ptr<PseudoTerminal>> start(const PseudoTerminalOptions& options);

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    // Kills the program if it has not been waited for, and collects it. The owner stops
    // its own readers and waiters first.
    ~PseudoTerminal();

    [[nodiscard]] int pid() const { return m_pid; }

    // Blocks until output arrives, the terminal ends, a read fails, or cancelReads().
    [[nodiscard]] TerminalRead read(char* buffer, size_t capacity);
    // Makes every current and later read() return at once with `cancelled` set.
    void cancelReads();

    // Types `bytes` into the terminal, whole: writes from different threads never
    // interleave. May wait while the terminal's input queue is full.
    [[nodiscard]] Result<void> write(std::string_view bytes);
    // Types as much of `bytes` as the terminal takes within `wait` (its input queue may be
    // full while the program in it reads nothing): the number of bytes written, 0 when
    // none could be. Never waits longer than `wait`.
    [[nodiscard]] Result<std::size_t> writeSome(std::string_view bytes, std::chrono::milliseconds wait);
    // Drops whatever was typed and not yet read by the program in the terminal, as a
    // terminal does on Ctrl+C, so that it cannot become the shell's next command.
    void discardTypedInput();

    // Sets the window size; the foreground program is told through SIGWINCH.
    [[nodiscard]] Result<void> resize(int columns, int rows);

    // Interrupts the process group in the terminal's foreground. Terminate and Kill are
    // never sent to the started program's own group (that would end the shell, not the
    // command); the result says whether anything was sent.
    [[nodiscard]] Result<bool> interruptForeground(Interruption how);

    // Whether a process group other than the started program's own holds the foreground.
    [[nodiscard]] bool programInForeground() const;
    // The process group that holds the foreground when it is not the started program's
    // own; 0 otherwise (and where the system has no such groups).
    [[nodiscard]] long foregroundProgram() const;
    // As foregroundProgram(), but only when a process of that group has written anything
    // yet: what was just printed cannot come from a program that has written nothing (a
    // program started after the shell itself printed). Where the system does not tell,
    // the same as foregroundProgram().
    [[nodiscard]] long foregroundWriter() const;

    // Asks the started program to end as a closed terminal window would (hang-up).
    void hangUp();
    // Ends the started program at once. Does nothing once it has been collected.
    void kill();

    // Blocks until the started program ends and collects it. Fails with "exit status N"
    // or "signal: NAME" when it did not end cleanly, or with the system's message.
    [[nodiscard]] Result<void> wait();
    // After wait(): the end as a shell reports a status (the exit code, or 128 plus the
    // number of the signal that ended the program); -1 before.
    [[nodiscard]] int exitStatus();

private:
    PseudoTerminal(int pid, int controller, int wakeRead, int wakeWrite);
    void signalProgram(int signal);

    int m_pid;
    int m_controller;  // this side of the terminal
    int m_wakeRead;    // a pipe whose readable end ends blocked reads
    int m_wakeWrite;
    std::mutex m_writeMutex;
    // Guards collecting the program, so that a signal is never sent to a reused pid.
    std::mutex m_processMutex;
    bool m_collected = false;
    int m_waitStatus = 0;
};

}  // namespace ketril::platform
