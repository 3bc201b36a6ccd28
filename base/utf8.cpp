/*
 * Decodes and encodes UTF-8 one code point at a time; the other routines walk text through
 * decodeUtf8, which returns 0 for truncated, overlong, surrogate or out-of-range sequences.
 * Callers differ in what a 0 means: validation stops, trimming and UTF-16 counting treat the byte
 * as one ordinary character, and repair writes U+FFFD for it. incompleteUtf8Tail looks only at
 * lead and continuation bits, so a cut sequence can be held back until the next chunk arrives.
 */
#include "base/utf8.hpp"

namespace ketril {

// `at` must be below text.size(), since the lead byte is read before any bounds check.
size_t decodeUtf8(std::string_view text, size_t at, char32_t& codePoint) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected rather than read past it.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation adds six bits: C3 A9 starts at 0x03, then (0x03 << 6) | 0x29 gives
        // 0xE9.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest value each length may carry: C0 80 decodes to 0, below 0x80, so that overlong
    // form is rejected, as are surrogates and values above 0x10FFFF.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

// The shortest form is chosen by range; 0xE9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The range 0x2000 to 0x200A is tested in the default branch instead of being listed case by case.
bool isUnicodeSpace(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trimUnicodeSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, begin, cp);
        if (length == 0 || !isUnicodeSpace(cp)) break;
        begin += length;
    }
    // Walk forward over the rest, remembering where the last non-space character ends.
    size_t end = begin;
    size_t at = begin;
    while (at < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        // An invalid byte ends any trailing run of space, so spaces before it stay in the result.
        if (length == 0) {
            at += 1;
            end = at;
            continue;
        }
        at += length;
        if (!isUnicodeSpace(cp)) end = at;
    }
    return text.substr(begin, end - begin);
}

size_t incompleteUtf8Tail(std::string_view bytes) {
    // A sequence is at most four bytes long, so only the last three can be an open one.
    size_t limit = bytes.size() < 3 ? bytes.size() : 3;
    for (size_t back = 1; back <= limit; ++back) {
        unsigned char byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: keep looking for the lead
        size_t needed = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
        // For a text ending in E2 82, back 2 reaches lead E2, which needs 3 bytes, so 2 are held
        // back; a complete E2 82 AC returns 0.
        return needed > back ? back : 0;
    }
    return 0;
}

bool isValidUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        // Plain ASCII needs no decoding; most source files are nothing else.
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    size_t at = 0;
    while (at < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            ++units;
            ++at;
            continue;
        }
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        // Code points above 0xFFFF take a surrogate pair; an invalid byte counts once, like the
        // U+FFFD that replaces it.
        units += cp > 0xFFFF && length > 0 ? 2 : 1;
        at += length == 0 ? 1 : length;
    }
    return units;
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        // Decoding resumes at the very next byte, so E2 82 41 becomes two U+FFFD followed by A.
        if (length == 0) {
            appendUtf8(out, kReplacementCharacter);
            ++at;
            continue;
        }
        // Valid sequences are copied as their original bytes, not re-encoded.
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace ketril
