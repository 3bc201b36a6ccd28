// What both systems' process sources share: it needs only spawnProcess, pipes and reads.

#include "platform/process.hpp"

#include "platform/file_handle.hpp"

namespace ketril::platform {

Result<std::string> runAndCapture(const std::vector<std::string>& argv) {
    auto pipe = createPipe();
    if (!pipe) return std::unexpected(pipe.error());
    SpawnOptions options;
    options.argv = argv;
    options.stdoutFd = pipe->writeEnd.fd();
    auto child = spawnProcess(options);
    // Drops this process's copy of the write end, whether the spawn succeeded or failed, so the
    // reads below see end of file once the child side closes.
    pipe->writeEnd = FileHandle();
    if (!child) return std::unexpected(child.error());

    std::string output;
    char buffer[4096];
    for (;;) {
        auto read = readSome(pipe->readEnd.fd(), buffer, sizeof buffer);
        if (!read || *read == 0) break;
        output.append(buffer, *read);
    }
    // Waiting only after the pipe is drained keeps a child with much output from blocking on a
    // full pipe.
    if (auto ended = (*child)->wait(); !ended) return std::unexpected(ended.error());
    return output;
}

}  // namespace ketril::platform
