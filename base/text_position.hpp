#pragma once

// Where a byte sits in a text, as a person finds it in an editor: for messages that
// point at a place in a file the user wrote (a settings file).

#include <cstddef>
#include <string_view>

namespace ketril {

// Line and column (both from 1, the column counted in characters) of the byte at
// `offset` (from 0) in `text`.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};
[[nodiscard]] TextPosition positionOfByte(std::string_view text, std::size_t offset);

}  // namespace ketril
