#pragma once

// Unpacking a downloaded archive in-process, refusing every entry that would land outside
// the folder it is unpacked into.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/host_system.hpp"

namespace ketril {

enum class ArchiveKind { None, Zip, TarGzip, TarXz };

struct ArchiveName {
    ArchiveKind kind = ArchiveKind::None;
    std::string stem;  // the file name without its archive suffix: the extraction folder's name
};

// Which kind of archive a file name announces, compared without regard to case: ".zip",
// and on Linux also ".tar.gz", ".tgz" and ".tar.xz". A name that would leave an empty
// folder name (".zip") announces no archive.
ArchiveName archiveName(std::string_view fileName,
                        platform::OperatingSystem system = platform::hostOperatingSystem());

// Unpacks `archive` into the existing folder `folder`, overwriting files already there.
// Refuses (and stops at) any entry with an absolute path or a ".." component, any entry
// whose path runs through a symbolic link, any symbolic link whose target leads out of
// the folder and any hard link to something outside it. Fails with the archive reader's
// message or the reason an entry was refused.
[[nodiscard]] Result<void> extractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                          ArchiveKind kind);

}  // namespace ketril
