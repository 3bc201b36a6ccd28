#pragma once

// A file that only this user may read, in the system's folder for temporary files, for
// content handed to a child program by name (the command shell's start-up script). It
// is removed when dropped.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ketril::platform {

class PrivateFile {
public:
    // Creates a new file named after `stem` with `content`; fails with the system's message.
    [[nodiscard]] static Result<std::unique_ptr<PrivateFile>> create(std::string_view stem, std::string_view content);
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    explicit PrivateFile(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

}  // namespace ketril::platform
