#include "platform/letter_case.hpp"

#include <windows.h>

namespace ketril::platform {

namespace {

// Maps one code point through the system's case tables, which work on UTF-16: a code
// point beyond the basic plane goes in as its surrogate pair. A mapping that would change
// the number of units is not a one-to-one mapping and leaves the code point as it is.
char32_t mapCodePoint(char32_t cp, DWORD (WINAPI *map)(LPWSTR, DWORD)) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return cp;
    wchar_t units[2];
    DWORD count = 1;
    if (cp < 0x10000) {
        units[0] = static_cast<wchar_t>(cp);
    } else {
        char32_t v = cp - 0x10000;
        units[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
        count = 2;
    }
    if (map(units, count) != count) return cp;
    if (count == 1) return (units[0] >= 0xD800 && units[0] <= 0xDFFF) ? cp : units[0];
    if (units[0] < 0xD800 || units[0] > 0xDBFF || units[1] < 0xDC00 || units[1] > 0xDFFF) return cp;
    return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (static_cast<char32_t>(units[1]) - 0xDC00);
}

}  // namespace

char32_t lowerCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return mapCodePoint(cp, ::CharLowerBuffW);
}

char32_t upperCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return mapCodePoint(cp, ::CharUpperBuffW);
}

}  // namespace ketril::platform
