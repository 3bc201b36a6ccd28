/*
 * Finds one of the page's embedded files for a request path by a linear search over the given
 * list. It also picks a MIME type from a file name's extension, falling back to a generic byte
 * stream.
 */
#include "bridge/embedded_assets.hpp"

#include <array>
#include <utility>

namespace ketril {

const EmbeddedAsset* findAsset(std::span<const EmbeddedAsset> assets, std::string_view requestPath) {
    // Everything from the first "?" or "#" is cut off, so "/app.js?v=2" looks up "/app.js", and
    // "?x" becomes empty and is then served as "/index.html".
    requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
    if (requestPath.empty() || requestPath == "/") requestPath = "/index.html";
    // The comparison is exact and the first match wins.
    for (const EmbeddedAsset& asset : assets)
        if (asset.path == requestPath) return &asset;
    return nullptr;
}

std::string_view mimeTypeFor(std::string_view fileName) {
    // Module scripts must be served as JavaScript, or the page stays blank.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".map", "application/json"},
    }};
    // Suffixes are tried in table order and compared case-sensitively, so "LOGO.PNG" falls through
    // to the byte-stream type.
    for (const auto& [extension, type] : types)
        if (fileName.ends_with(extension)) return type;
    return "application/octet-stream";
}

}  // namespace ketril
