/*
 * Walks UTF-8 text one code point at a time with decodeUtf8, which gives length 0 for a byte it
 * rejects; each function then steps over that single byte.
 */
#include "extensions/utf8_text.hpp"

#include "app/text.hpp"

#include "platform/letter_case.hpp"
#include "platform/unicode.hpp"

namespace ketril {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Going to upper case and back folds variants together: the long s becomes S and then s, just as s
// does, so the two compare equal.
char32_t foldCodePoint(char32_t cp) { return platform::lowerCodePoint(platform::upperCodePoint(cp)); }

}  // namespace

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        if (length == 0) {
            // U+FFFD takes three bytes, so each replaced byte adds two bytes beyond the reserved
            // size.
            appendUtf8(out, kReplacement);
            ++at;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

std::string unicodeUpper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = kReplacement;
        size_t length = decodeUtf8(text, at, cp);
        appendUtf8(out, length == 0 ? kReplacement : platform::upperCodePoint(cp));
        at += length == 0 ? 1 : length;
    }
    return out;
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    size_t l = 0;
    size_t r = 0;
    while (l < left.size() && r < right.size()) {
        char32_t a = 0;
        char32_t b = 0;
        size_t lengthA = decodeUtf8(left, l, a);
        size_t lengthB = decodeUtf8(right, r, b);
        // Invalid bytes only match the same invalid byte.
        if (lengthA == 0 || lengthB == 0) {
            if (lengthA != lengthB || left[l] != right[r]) return false;
            ++l;
            ++r;
            continue;
        }
        if (a != b && foldCodePoint(a) != foldCodePoint(b)) return false;
        l += lengthA;
        r += lengthB;
    }
    // Both texts must be used up, so a mere prefix never matches; the indexes advance separately
    // because matching code points can differ in byte length.
    return l == left.size() && r == right.size();
}

}  // namespace ketril
