#pragma once

// The writable end of the command shell's standard input, shared by every writer.

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace ketril {

class ShellInput {
public:
    explicit ShellInput(platform::FileHandle writeEnd) : m_writeEnd(std::move(writeEnd)) {}

    // Writes each line followed by one line feed, all in one write, so that no other
    // writer's line can fall between them. A failed write is ignored: the shell may have
    // exited, and callers go on as if the line had been written.
    void writeLines(std::initializer_list<std::string_view> lines);

    // Closes the pipe; later writes fail silently.
    void close();

private:
    std::mutex m_mutex;
    platform::FileHandle m_writeEnd;
};

}  // namespace ketril
