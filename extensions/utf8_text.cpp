#include "extensions/utf8_text.hpp"

#include "platform/letter_case.hpp"
#include "platform/unicode.hpp"

namespace ketril {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

char32_t foldCodePoint(char32_t cp) { return platform::lowerCodePoint(platform::upperCodePoint(cp)); }

}  // namespace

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
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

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

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        size_t length = decodeUtf8(text, at, cp);
        if (length == 0) {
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
    return l == left.size() && r == right.size();
}

}  // namespace ketril
