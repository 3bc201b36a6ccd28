#pragma once

// UTF-8 helpers for extension records: letter case by the Unicode mapping, and the
// repair of byte sequences that are not valid UTF-8.

#include <string>
#include <string_view>

#include "app/text.hpp"

namespace ketril {

// The text with every byte that does not belong to a valid UTF-8 sequence replaced by
// U+FFFD, one replacement per byte.
std::string replaceInvalidUtf8(std::string_view text);

// The whole text in upper case by the Unicode mapping; invalid bytes become U+FFFD.
std::string unicodeUpper(std::string_view text);

// True when the two texts differ at most in letter case. Each code point is compared by
// its upper-case form taken back to lower case, so that letters such as the long s or the
// Kelvin sign match the letters they are variants of.
bool equalIgnoringCase(std::string_view left, std::string_view right);

}  // namespace ketril
