#pragma once

// A read-only ZIP archive whose entries are numbered in the order of its central
// directory, the archive's own table of contents. Only what the package import needs:
// entry names, and one entry's content read whole up to a bound.

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.hpp"

struct zip;

namespace ketril {

class ZipArchive {
public:
    // Opens the archive at `path`. Fails with the reader's message ("Not a zip archive",
    // "No such file", ...). A bare end record opens as an archive without entries.
    [[nodiscard]] static Result<ZipArchive> open(const std::string& path);

    // The number of entries in the central directory.
    [[nodiscard]] std::size_t size() const;

    // The name of entry `index` (0 <= index < size()), as its bytes are stored.
    [[nodiscard]] std::string name(std::size_t index) const;

    // The content of entry `index`, inflated and checked against its checksum. Fails
    // with kind TooLarge when the directory announces, or the data turns out to hold,
    // more than `limit` bytes (the data is not trusted to match the announced size);
    // otherwise with the reader's message for damaged data, an unsupported compression
    // method or an encrypted entry.
    [[nodiscard]] Result<std::string> read(std::size_t index, std::size_t limit) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    explicit ZipArchive(zip* archive) : m_archive(archive) {}

    std::unique_ptr<zip, Closer> m_archive;
};

}  // namespace ketril
