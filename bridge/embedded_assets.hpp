#pragma once

// The built page carried inside the executable.

#include <cstddef>
#include <span>
#include <string_view>

namespace ketril {

struct EmbeddedAsset {
    std::string_view path;      // "/index.html", "/assets/index-abc123.js", ...
    std::string_view mimeType;  // the type the web view must be told
    const unsigned char* data;
    std::size_t size;          // the bytes at `data`
    bool gzipped = false;      // `data` holds the file gzipped (text files)
    std::size_t fileSize = 0;  // the file's own size; `size` when not gzipped
};

// Every file of the built page; defined by the source the build generates.
std::span<const EmbeddedAsset> embeddedAssets();

// The asset served for a request path: "/" and "" give "/index.html"; a query or
// fragment is ignored. Null when there is no such file.
const EmbeddedAsset* findAsset(std::span<const EmbeddedAsset> assets, std::string_view requestPath);

// The MIME type for a file name, by its extension.
std::string_view mimeTypeFor(std::string_view fileName);

}  // namespace ketril
