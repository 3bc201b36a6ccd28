#pragma once

// Pieces shared by the extension suites: a configuration directory of the test's own,
// files written in one go, and real ZIP packages made with libarchive's writer.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_system.hpp"
#include "tests/support/harness.hpp"

namespace ketril::testing {

// Points the configuration folder (XDG_CONFIG_HOME on Linux, APPDATA on Windows) at a
// fresh temporary folder for the test's life, so that the extension folder is the test's
// own.
class ConfigHome {
public:
    static const char* variable() {
        return platform::hostOperatingSystem() == platform::OperatingSystem::Windows ? "APPDATA" : "XDG_CONFIG_HOME";
    }
    const std::filesystem::path& path() const { return m_folder.path(); }
    std::filesystem::path extensions() const { return m_folder.path() / "KetrilBuilder" / "extensions"; }

private:
    TempFolder m_folder;
    EnvironmentOverride m_variable{variable(), m_folder.path().string()};
};

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The names in a folder, sorted; empty when the folder is missing.
inline std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ZipEntry {
    std::string name;
    std::string content;
};

enum class ZipCompression { Deflate, Store };

// Writes a ZIP archive whose central directory lists the entries in the given order.
inline void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries,
                     ZipCompression compression = ZipCompression::Deflate) {
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_options(writer, compression == ZipCompression::Deflate ? "zip:compression=deflate"
                                                                                        : "zip:compression=store"),
              ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, file.string().c_str()), ARCHIVE_OK);
    for (const auto& [name, content] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (!content.empty()) {
            ASSERT_EQ(archive_write_data(writer, content.data(), content.size()), static_cast<la_ssize_t>(content.size()));
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}

// The bytes of a ZIP archive written by hand, entries stored uncompressed: their local
// headers and data lie in the file in the order of `entries`, while the central directory
// lists them in `centralOrder` (indexes into `entries`). Writers put both in one order;
// a reader must follow the central directory. No entries at all give the bare 22-byte end
// record.
inline std::string zipBytes(const std::vector<ZipEntry>& entries, const std::vector<size_t>& centralOrder) {
    auto crc32 = [](const std::string& data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    std::string out;
    auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::vector<size_t> offsets;
    for (const auto& [name, content] : entries) {
        offsets.push_back(out.size());
        put(0x04034b50, 4);                    // local header
        put(20, 2);                            // version needed
        put(0, 2), put(0, 2);                  // flags, method: stored
        put(0, 2), put(0, 2);                  // time, date
        put(crc32(content), 4);
        put(content.size(), 4), put(content.size(), 4);
        put(name.size(), 2), put(0, 2);        // name and extra field lengths
        out += name;
        out += content;
    }
    const size_t directory = out.size();
    for (size_t index : centralOrder) {
        const auto& [name, content] = entries.at(index);
        put(0x02014b50, 4);                    // central directory header
        put(20, 2), put(20, 2);                // version made by, version needed
        put(0, 2), put(0, 2), put(0, 2), put(0, 2);
        put(crc32(content), 4);
        put(content.size(), 4), put(content.size(), 4);
        put(name.size(), 2), put(0, 2), put(0, 2);  // name, extra field and comment lengths
        put(0, 2), put(0, 2), put(0, 4);       // disk, internal and external attributes
        put(offsets[index], 4);
        out += name;
    }
    const size_t directorySize = out.size() - directory;
    put(0x06054b50, 4);                        // end of central directory
    put(0, 2), put(0, 2);
    put(centralOrder.size(), 2), put(centralOrder.size(), 2);
    put(directorySize, 4), put(directory, 4);
    put(0, 2);                                 // comment length
    return out;
}

}  // namespace ketril::testing
