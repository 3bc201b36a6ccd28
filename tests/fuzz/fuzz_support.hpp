#pragma once

// Pieces shared by the fuzz targets: a private temporary folder per process, and a check
// that stops the run with a message (libFuzzer records the input that made it stop).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace ketril::fuzz {

[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

#define KETRIL_FUZZ_CHECK(condition, what) \
    do {                                   \
        if (!(condition)) ::ketril::fuzz::broken(what); \
    } while (0)

// A folder of this process's own under the system's temporary folder, removed (without
// following links) when the process ends normally.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ketril-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) broken("cannot make a temporary folder");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

}  // namespace ketril::fuzz
