/*
 * Writes real archives with libarchive, so the code under test reads the same formats it meets in
 * downloads, including entries no ordinary archive holds: parent paths, links that point outside,
 * devices and pipes. ArchiveItem describes one entry, and the four item helpers fill in its type,
 * link and default mode. writeArchive writes a list of items, in order, as a zip or as a pax tar
 * compressed with gzip or xz. readWhole, writeWhole and listTree are the small file helpers the
 * tests use to check results.
 */
#pragma once

// Real archives made by the tests with libarchive's writer, hostile ones included.

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ketril::testing {

enum class ArchiveFormat { Zip, TarGzip, TarXz };

// One entry as written. content is used only by File, and link only by Symlink and Hardlink; other
// entry types leave those fields empty.
struct ArchiveItem {
    enum Type { File, Folder, Symlink, Hardlink, Fifo, CharDevice };
    std::string path;
    std::string content;  // a file's bytes
    Type type = File;
    std::string link;     // a link's target
    // Permission bits only; the file type comes from Type in writeArchive.
    int mode = 0644;
};

inline ArchiveItem fileItem(std::string path, std::string content, int mode = 0644) {
    return {std::move(path), std::move(content), ArchiveItem::File, {}, mode};
}
inline ArchiveItem folderItem(std::string path) { return {std::move(path), {}, ArchiveItem::Folder, {}, 0755}; }
inline ArchiveItem symlinkItem(std::string path, std::string target) {
    return {std::move(path), {}, ArchiveItem::Symlink, std::move(target), 0777};
}
inline ArchiveItem hardlinkItem(std::string path, std::string target) {
    return {std::move(path), {}, ArchiveItem::Hardlink, std::move(target), 0644};
}

// The ASSERT_ macros in this void helper end only this function on failure. gtest records the
// failure, and the calling test goes on with whatever file exists.
inline void writeArchive(const std::filesystem::path& file, ArchiveFormat format, const std::vector<ArchiveItem>& items) {
    archive* writer = archive_write_new();
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        // A filter this libarchive lacks must fail here, not leave an uncompressed tar.
        int filtered = format == ArchiveFormat::TarGzip ? archive_write_add_filter_gzip(writer)
                                                        : archive_write_add_filter_xz(writer);
        ASSERT_EQ(filtered, ARCHIVE_OK) << archive_error_string(writer);
    }
    ASSERT_EQ(archive_write_open_filename(writer, file.string().c_str()), ARCHIVE_OK) << archive_error_string(writer);
    for (const auto& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        // perm sets the mode bits alone; the switch below sets the type separately.
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.type) {
        case ArchiveItem::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case ArchiveItem::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveItem::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.link.c_str());
            break;
        case ArchiveItem::Hardlink:
            // A hard link is written as a regular-file entry that carries a hardlink name. No data
            // follows it, because its content is empty.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.link.c_str());
            break;
        case ArchiveItem::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        case ArchiveItem::CharDevice:
            // A device number is set so the entry is complete; the tests need only its type, which
            // extraction refuses.
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 5);
            break;
        }
        // ARCHIVE_WARN is accepted as well as OK, so a header the format can store only
        // approximately still counts as written.
        ASSERT_GE(archive_write_header(writer, entry), ARCHIVE_WARN) << archive_error_string(writer);
        // Data is written only for non-empty content; folders, links and special entries carry
        // none.
        if (!item.content.empty()) archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compression filter and writes the format's trailer, so the archive is
    // complete only after this call.
    archive_write_close(writer);
    archive_write_free(writer);
}

inline std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWhole(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // the call returns.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The names in a folder, recursively, relative to it; links are listed, not followed.
inline std::vector<std::string> listTree(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // recursive_directory_iterator does not follow links to folders by default, so such a link
    // shows up as one name with nothing below it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Sorted so that tests can compare with a fixed vector whatever order the folder is read in.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ketril::testing
