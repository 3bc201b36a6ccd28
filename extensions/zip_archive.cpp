#include "extensions/zip_archive.hpp"

#include <algorithm>

#include <zip.h>

namespace ketril {

namespace {

struct ZipErrorText {
    zip_error_t error;
    ZipErrorText() { zip_error_init(&error); }
    ~ZipErrorText() { zip_error_fini(&error); }
    std::string text() { return zip_error_strerror(&error); }
};

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const {
    // Read only: nothing to write back, so the archive is dropped rather than closed.
    zip_discard(archive);
}

Result<ZipArchive> ZipArchive::open(const std::string& path) {
    // Through a source of our own rather than zip_open, so that the system's reason for a
    // failure (a missing file, a folder) comes with the message.
    ZipErrorText error;
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error.error);
    if (!source) return fail(error.text());
    // No consistency check between local and central headers: archives written as a
    // stream keep their sizes in a trailing descriptor, which that check refuses.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error.error);
    if (!archive) {
        zip_source_free(source);
        return fail(error.text());
    }
    return ZipArchive(archive);
}

std::size_t ZipArchive::size() const {
    zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::string ZipArchive::name(std::size_t index) const {
    // The raw bytes, not a guessed conversion from the old DOS code page.
    const char* name = zip_get_name(m_archive.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
    return name ? name : std::string();
}

Result<std::string> ZipArchive::read(std::size_t index, std::size_t limit) const {
    auto tooLarge = [] { return fail("entry is larger than allowed", ErrorKind::TooLarge); };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return fail(zip_strerror(m_archive.get()));
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limit) return tooLarge();

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return fail(zip_strerror(m_archive.get()));
    // The inflated data may run past the announced size; read at most one byte over the
    // limit to know. The checksum is compared when the end is reached.
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        std::size_t room = limit - content.size() + 1;
        zip_int64_t count = zip_fread(file.get(), buffer, std::min(sizeof buffer, room));
        if (count < 0) return fail(zip_error_strerror(zip_file_get_error(file.get())));
        if (count == 0) return content;
        content.append(buffer, static_cast<std::size_t>(count));
        if (content.size() > limit) return tooLarge();
    }
}

}  // namespace ketril
