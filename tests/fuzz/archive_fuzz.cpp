// Archive extraction on any bytes. The first byte picks the kind of archive, the rest is
// the file. Whatever the archive holds, nothing may be written beside the target folder,
// and a failed extraction leaves the target folder empty.

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "installer/archive_extraction.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr ketril::ArchiveKind kKinds[] = {ketril::ArchiveKind::Zip, ketril::ArchiveKind::TarGzip,
                                             ketril::ArchiveKind::TarXz};
    ketril::ArchiveKind kind = kKinds[data[0] % 3];

    // root/archive and root/out/target: an escape by one or two levels lands in root or
    // out, where it is seen.
    const fs::path root = ketril::fuzz::scratch().path();
    const fs::path archive = root / "archive";
    const fs::path out = root / "out";
    const fs::path target = out / "target";
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::create_directories(target);
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    auto extracted = ketril::extractArchive(archive, target, kind);

    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        KETRIL_FUZZ_CHECK(entry.path() == archive || entry.path() == out,
                          "written beside the target folder: " + entry.path().string());
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
        KETRIL_FUZZ_CHECK(entry.path() == target, "written beside the target folder: " + entry.path().string());
    if (!extracted) {
        KETRIL_FUZZ_CHECK(!extracted.error().message.empty(), "a refusal without a message");
        KETRIL_FUZZ_CHECK(fs::is_empty(target), "a failed extraction left files behind");
    }
    fs::remove_all(out, ignored);
    return 0;
}
