#pragma once

// Owned operating-system handles (descriptors on POSIX) and pipes, with the plain reads
// and writes that the shell, downloads and child processes share.

#include <cstddef>
#include <string_view>

#include "base/result.hpp"

namespace ketril::platform {

// Owns one descriptor and closes it when dropped.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

struct Pipe {
    FileHandle readEnd;
    FileHandle writeEnd;
};

// A pipe whose ends are not inherited by children unless handed to them explicitly.
[[nodiscard]] Result<Pipe> createPipe();

// Writes every byte, retrying short writes; fails with the system's message.
[[nodiscard]] Result<void> writeAll(int fd, std::string_view bytes);

// Reads what is there, up to `capacity` bytes, waiting for at least one; 0 means the
// stream has ended. Fails (kind InputOutput) with the system's message.
[[nodiscard]] Result<size_t> readSome(int fd, char* buffer, size_t capacity);

}  // namespace ketril::platform
