#pragma once

// A fast scan for literal text, exact or with ASCII letters matched without regard to
// case. Project search runs it before (or instead of) the expression engine: most files
// of a project hold no match, and this scan rules them out reading only a fraction of
// their bytes (it steps over the text by up to the needle's length at a time).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ketril {

class LiteralScan {
public:
    // `foldAsciiCase`: an ASCII letter of the needle matches either case of itself, and
    // every other byte only itself.
    LiteralScan(std::string needle, bool foldAsciiCase);

    // The offset of the first occurrence at or after `from`; npos when there is none.
    // An empty needle is found nowhere.
    [[nodiscard]] std::size_t find(std::string_view text, std::size_t from = 0) const;

    [[nodiscard]] std::size_t size() const { return m_needle.size(); }

private:
    [[nodiscard]] unsigned char fold(unsigned char c) const { return m_fold[c]; }

    std::string m_needle;  // folded when matching without regard to case
    bool m_folding;
    std::array<unsigned char, 256> m_fold{};  // each byte as it is compared
    std::array<std::size_t, 256> m_skip{};    // how far to move when a byte ends the window
};

// Whether the expression engine's case-insensitive matching of `needle` (as quoted
// literal text) finds exactly what LiteralScan with ASCII folding finds: true for ASCII
// text without "k" or "s", whose Unicode case folding also takes in the Kelvin sign and
// the long s.
[[nodiscard]] bool asciiFoldingIsExact(std::string_view needle);

}  // namespace ketril
