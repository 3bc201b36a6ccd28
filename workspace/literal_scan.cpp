#include "workspace/literal_scan.hpp"

#include <algorithm>
#include <cstring>

namespace ketril {

LiteralScan::LiteralScan(std::string needle, bool foldAsciiCase) : m_needle(std::move(needle)), m_folding(foldAsciiCase) {
    for (std::size_t c = 0; c < 256; ++c)
        m_fold[c] = static_cast<unsigned char>(m_folding && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    for (char& c : m_needle) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    // Horspool's table: a byte that ends the window moves it so that the byte's last
    // place in the needle (its final byte aside) lines up with it; a byte that is not in
    // the needle moves it past itself.
    const std::size_t length = m_needle.size();
    m_skip.fill(std::max<std::size_t>(length, 1));
    for (std::size_t i = 0; i + 1 < length; ++i) {
        const auto c = static_cast<unsigned char>(m_needle[i]);
        for (std::size_t b = 0; b < 256; ++b)
            if (m_fold[b] == c) m_skip[b] = length - 1 - i;
    }
}

std::size_t LiteralScan::find(std::string_view text, std::size_t from) const {
    const std::size_t length = m_needle.size();
    if (length == 0 || from > text.size() || text.size() - from < length) return std::string_view::npos;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(m_needle.data());
    if (!m_folding && length == 1) {
        // One exact byte: the C library's scan is the fastest.
        const void* at = std::memchr(bytes + from, needle[0], text.size() - from);
        return at ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - bytes) : std::string_view::npos;
    }
    const unsigned char last = needle[length - 1];
    const std::size_t end = text.size() - length;  // the last place a match can start
    for (std::size_t at = from; at <= end;) {
        const unsigned char c = bytes[at + length - 1];
        if (fold(c) == last) {
            std::size_t i = 0;
            while (i + 1 < length && fold(bytes[at + i]) == needle[i]) ++i;
            if (i + 1 == length) return at;
        }
        at += m_skip[c];
    }
    return std::string_view::npos;
}

bool asciiFoldingIsExact(std::string_view needle) {
    return std::none_of(needle.begin(), needle.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S';
    });
}

}  // namespace ketril
