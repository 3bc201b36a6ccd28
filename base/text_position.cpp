/*
 * Turns a byte offset into a 1-based line and column by counting newlines and UTF-8 lead bytes
 * before it.
 */
#include "base/text_position.hpp"

#include <algorithm>

namespace ketril {

TextPosition positionOfByte(std::string_view text, std::size_t offset) {
    TextPosition at;
    // Offsets past the end are clamped, giving the position just after the last byte.
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++at.column;  // continuation bytes belong to the character before them
        }
    }
    return at;
}

}  // namespace ketril
