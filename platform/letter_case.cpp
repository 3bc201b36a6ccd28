/*
 * Builds the text-level case functions on the per-system code-point mappings, walking UTF-8 with
 * decodeUtf8, which gives length 0 for a byte that starts no valid sequence. Lowering copies such
 * a byte unchanged, upper-casing writes U+FFFD for it, and comparison lets it match only the same
 * byte.
 */
#include "platform/letter_case.hpp"

#include "base/utf8.hpp"

namespace ketril::platform {

namespace {

// Upper then lower maps variants to one form: the long s goes to S and then to s, the same result
// as for s itself.
char32_t foldCodePoint(char32_t cp) { return lowerCodePoint(upperCodePoint(cp)); }

}  // namespace

std::string unicodeLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        // An invalid byte is copied alone and the walk resumes at the next byte, so one bad byte
        // cannot swallow the rest.
        if (length == 0) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        appendUtf8(out, lowerCodePoint(cp));
        at += length;
    }
    return out;
}

std::string unicodeUpper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = kReplacementCharacter;
        size_t length = decodeUtf8(text, at, cp);
        appendUtf8(out, length == 0 ? kReplacementCharacter : upperCodePoint(cp));
        // Each invalid byte yields its own U+FFFD, so two stray bytes give two replacement
        // characters.
        at += length == 0 ? 1 : length;
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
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
        // Equal code points skip the folding lookups. Each side then moves by its own length,
        // because matching letters can take different byte counts: the Kelvin sign takes three
        // bytes, k takes one.
        if (a != b && foldCodePoint(a) != foldCodePoint(b)) return false;
        l += lengthA;
        r += lengthB;
    }
    // Both texts have to be used up, so a text that is only a prefix of the other compares
    // unequal, while two empty texts compare equal.
    return l == left.size() && r == right.size();
}

}  // namespace ketril::platform
