#pragma once

// The UTF-8 core: decoding and encoding code points, white space, the rule for a
// sequence cut at a chunk boundary, and the repair of invalid bytes.

#include <string>
#include <string_view>

namespace ketril {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point at `at`; returns its length, or 0 when the bytes there are not
// a valid, shortest-form UTF-8 sequence.
size_t decodeUtf8(std::string_view text, size_t at, char32_t& codePoint);

// Appends `codePoint` in UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// True for the code points that Unicode classes as white space.
bool isUnicodeSpace(char32_t codePoint);

// The text without leading and trailing Unicode white space. Invalid bytes count as
// ordinary characters, so they are never trimmed.
std::string_view trimUnicodeSpace(std::string_view text);

// How many bytes at the end of `bytes` form the start of a UTF-8 sequence that the
// next chunk may complete (0 when the chunk ends on a boundary or with invalid bytes).
size_t incompleteUtf8Tail(std::string_view bytes);

// True when every byte of `text` belongs to a valid, shortest-form UTF-8 sequence.
bool isValidUtf8(std::string_view text);

// The text with every byte that does not belong to a valid UTF-8 sequence replaced by
// U+FFFD, one replacement per byte.
// The length of `text` as the page's strings count it (UTF-16 code units), each byte
// that is not valid UTF-8 counted as the one replacement character it becomes.
size_t utf16Length(std::string_view text);

std::string replaceInvalidUtf8(std::string_view text);

}  // namespace ketril

