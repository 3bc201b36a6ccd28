/*
 * Owns POSIX descriptors. Moving a FileHandle passes the number on and leaves -1 behind, and only
 * a non-negative number is ever closed. Pipes are made close-on-exec, and reads and writes retry
 * any call a signal interrupts.
 */
#include "platform/file_handle.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ketril::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // A self-move without this check would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileHandle::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

Result<Pipe> createPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    return Pipe{FileHandle(fds[0]), FileHandle(fds[1])};
}

Result<void> writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno), ErrorKind::InputOutput);
        }
        // A short write leaves the rest of the view for the next round.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Result<size_t> readSome(int fd, char* buffer, size_t capacity) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, capacity);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        return fail(std::strerror(errno), ErrorKind::InputOutput);
    }
}

}  // namespace ketril::platform
