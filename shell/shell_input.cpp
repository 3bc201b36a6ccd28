/*
 * Serializes writes of whole lines to the shell's input pipe and lets the pipe be closed under the
 * same lock.
 */
#include "shell/shell_input.hpp"

namespace ketril {

void ShellInput::writeLines(std::initializer_list<std::string_view> lines) {
    std::string bytes;
    for (std::string_view line : lines) {
        bytes += line;
        bytes.push_back('\n');
    }
    // The bytes are built before the lock is taken, so other writers wait only for the write
    // itself.
    std::lock_guard lock(m_mutex);
    if (!m_writeEnd.valid()) return;
    (void)platform::writeAll(m_writeEnd.fd(), bytes);
}

void ShellInput::close() {
    std::lock_guard lock(m_mutex);
    m_writeEnd = platform::FileHandle();
}

}  // namespace ketril
