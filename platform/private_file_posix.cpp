/*
 * Creates the file in TMPDIR, or in /tmp when TMPDIR is unset or empty, under the stem plus a
 * unique suffix that mkostemp chooses. It writes the content there and unlinks the file when the
 * object is destroyed.
 */
#include "platform/private_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_handle.hpp"

namespace ketril::platform {

Result<std::unique_ptr<PrivateFile>> PrivateFile::create(std::string_view stem, std::string_view content) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/" + std::string(stem) + "-XXXXXX";
    // mkstemp creates the file with mode 0600 and never opens an existing one.
    FileHandle file(::mkostemp(path.data(), O_CLOEXEC));
    if (!file.valid()) return fail(std::strerror(errno));
    // The object is made before writing, so a failed write's early return destroys it and removes
    // the file.
    std::unique_ptr<PrivateFile> created(new PrivateFile(path));
    if (auto written = writeAll(file.fd(), content); !written) return std::unexpected(written.error());
    return created;
}

PrivateFile::~PrivateFile() {
    ::unlink(m_path.c_str());
}

}  // namespace ketril::platform
