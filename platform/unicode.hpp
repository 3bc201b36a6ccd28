#pragma once

namespace ketril::platform {

// The Unicode lower-case mapping of one code point, from the C library's tables.
char32_t lowerCodePoint(char32_t codePoint);

}  // namespace ketril::platform
