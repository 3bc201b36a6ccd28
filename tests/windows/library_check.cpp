// Checks that the cross-built libraries link and work in a Windows program: libcurl
// speaks HTTPS through Schannel, and libarchive writes and reads back a deflated zip and
// a gzipped tar. Prints one line per library and ends with status 0 when all hold.

// curl.h first: it brings in winsock2.h, which must come before windows.h.
#include <curl/curl.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool curlHasSchannel() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    bool https = false;
    for (const char* const* protocol = info->protocols; *protocol; ++protocol)
        if (std::strcmp(*protocol, "https") == 0) https = true;
    const bool schannel = info->ssl_version && std::strstr(info->ssl_version, "Schannel");
    std::printf("libcurl %s, TLS %s, https %s\n", info->version, info->ssl_version ? info->ssl_version : "none",
                https ? "yes" : "no");
    return https && schannel;
}

// Writes one entry in `format` with `filter`, reads it back, and compares the bytes.
bool archiveRoundTrip(const char* what, int (*setFormat)(archive*), int (*addFilter)(archive*)) {
    const std::string content(10000, 'k');
    std::vector<char> buffer(1 << 16);
    size_t used = 0;
    archive* writer = archive_write_new();
    setFormat(writer);
    if (addFilter) addFilter(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "folder/file.txt");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);

    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_filter_gzip(reader);
    bool same = false;
    archive_entry* read = nullptr;
    if (archive_read_open_memory(reader, buffer.data(), used) == ARCHIVE_OK &&
        archive_read_next_header(reader, &read) == ARCHIVE_OK) {
        std::string back(content.size() + 1, '\0');
        la_ssize_t got = archive_read_data(reader, back.data(), back.size());
        same = got == static_cast<la_ssize_t>(content.size()) && back.compare(0, content.size(), content) == 0 &&
               std::strcmp(archive_entry_pathname(read), "folder/file.txt") == 0;
    }
    archive_read_free(reader);
    std::printf("libarchive %s: %zu bytes written, read back %s\n", what, used, same ? "intact" : "WRONG");
    return same && used < content.size();  // compressed, so smaller than its content
}

int setZipDeflate(archive* writer) {
    archive_write_set_format_zip(writer);
    return archive_write_set_options(writer, "zip:compression=deflate");
}

}  // namespace

int main() {
    bool ok = curlHasSchannel();
    ok = archiveRoundTrip("zip (deflate)", setZipDeflate, nullptr) && ok;
    ok = archiveRoundTrip("tar.gz", archive_write_set_format_pax_restricted, archive_write_add_filter_gzip) && ok;
    std::printf("%s\n", ok ? "libraries: ok" : "libraries: FAILED");
    return ok ? 0 : 1;
}
