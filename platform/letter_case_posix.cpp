#include "platform/letter_case.hpp"

#include <locale.h>
#include <wctype.h>

namespace ketril::platform {

namespace {

// The UTF-8 locale is created once and kept, so that no thread's global locale is touched.
locale_t utf8Locale() {
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

}  // namespace

char32_t lowerCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t utf8 = utf8Locale();
    if (utf8 == static_cast<locale_t>(0)) return cp;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), utf8));
}

char32_t upperCodePoint(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    locale_t utf8 = utf8Locale();
    if (utf8 == static_cast<locale_t>(0)) return cp;
    return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(cp), utf8));
}

}  // namespace ketril::platform
