#pragma once

namespace ketril::platform {

// The Unicode upper-case mapping of one code point, from the C library's tables.
char32_t upperCodePoint(char32_t codePoint);

}  // namespace ketril::platform
