#include "platform/gzip.hpp"

#include <climits>

#include <zlib.h>

namespace ketril::platform {

std::optional<std::string> inflateGzip(std::span<const unsigned char> gzipped, std::size_t size) {
    if (gzipped.size() > UINT_MAX || size > UINT_MAX) return std::nullopt;
    std::string out(size, '\0');
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(gzipped.data());
    stream.avail_in = static_cast<uInt>(gzipped.size());
    // One byte of room past `size`, so that a stream longer than promised is seen as such.
    unsigned char spare = 0;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    int status = inflate(&stream, Z_FINISH);
    if (status == Z_BUF_ERROR && stream.avail_out == 0) {
        stream.next_out = &spare;
        stream.avail_out = 1;
        status = inflate(&stream, Z_FINISH);
    }
    const bool whole = status == Z_STREAM_END && stream.total_out == size && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return out;
}

}  // namespace ketril::platform
