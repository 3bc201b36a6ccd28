#pragma once

// Letter case by the Unicode mapping, in one place. The code-point mappings come from the
// operating system's tables (letter_case_posix.cpp, letter_case_windows.cpp); the text
// functions built on them are the same everywhere (letter_case.cpp).

#include <string>
#include <string_view>

namespace ketril::platform {

// The Unicode lower-case and upper-case mappings of one code point.
char32_t lowerCodePoint(char32_t codePoint);
char32_t upperCodePoint(char32_t codePoint);

// The whole text in lower case by the Unicode mapping. Bytes that are not valid UTF-8
// pass through unchanged.
std::string unicodeLower(std::string_view text);

// The whole text in upper case by the Unicode mapping; invalid bytes become U+FFFD.
std::string unicodeUpper(std::string_view text);

// Only the ASCII letters A-Z lowered; every other byte is kept. For names whose rules
// are ASCII-only, such as file extensions.
std::string asciiLower(std::string_view text);

// True when the two texts differ at most in letter case. Each code point is compared by
// its upper-case form taken back to lower case, so that letters such as the long s or the
// Kelvin sign match the letters they are variants of.
bool equalIgnoringCase(std::string_view left, std::string_view right);

}  // namespace ketril::platform
