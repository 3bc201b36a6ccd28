#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/literal_scan.hpp"

namespace ketril {
namespace {

// Every place the scan finds, each looked for from the one before plus one.
std::vector<std::size_t> places(const LiteralScan& scan, std::string_view text) {
    std::vector<std::size_t> found;
    for (std::size_t at = scan.find(text); at != std::string_view::npos; at = scan.find(text, at + 1)) found.push_back(at);
    return found;
}

TEST(LiteralScan, FindsEveryPlaceExactlyOrWithAsciiLettersInEitherCase) {
    struct Case {
        const char* name;
        std::string needle;
        bool fold;
        std::string text;
        std::vector<std::size_t> places;
    };
    const Case cases[] = {
        {"one byte", "x", false, "axbxx", {1, 3, 4}},
        {"at both ends", "ab", false, "abxxab", {0, 4}},
        {"overlapping", "aa", false, "aaaa", {0, 1, 2}},
        // The window's last byte matches often while the rest does not.
        {"repeated last byte", "abcb", false, "bbbbabcbcb", {4}},
        {"case kept", "Value", false, "value VALUE Value", {12}},
        {"case folded", "Value", true, "value VALUE Value vALUE", {0, 6, 12, 18}},
        // Folding touches letters only: "[" and "{" are "A" and "a" less 6 and 0x20 apart.
        {"non-letters exact", "a[", true, "A{ a[ A[", {3, 6}},
        {"bytes past ASCII exact", "\xC3\xA9t\xC3\xA9", true, "\xC3\x89T\xC3\x89 \xC3\xA9T\xC3\xA9", {6}},
        {"needle longer than text", "abcdef", false, "abc", {}},
        {"empty needle finds nothing", "", false, "abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(places(LiteralScan(c.needle, c.fold), c.text), c.places) << c.name;
}

TEST(LiteralScan, StartsWhereAskedAndNotPastTheEnd) {
    LiteralScan scan("needle", false);
    const std::string text = "needle and needle";
    EXPECT_EQ(scan.find(text, 1), 11u);
    EXPECT_EQ(scan.find(text, 12), std::string_view::npos);
    EXPECT_EQ(scan.find(text, text.size() + 5), std::string_view::npos);
}

TEST(LiteralScan, AsciiFoldingIsExactUnlessItsFoldsReachPastAscii) {
    EXPECT_TRUE(asciiFoldingIsExact("notifyAll(x)"));
    // (?i)k also matches the Kelvin sign, (?i)s the long s.
    for (const char* needle : {"kind", "Key", "class", "State", "\xC3\xA9t\xC3\xA9"})
        EXPECT_FALSE(asciiFoldingIsExact(needle)) << needle;
}

}  // namespace
}  // namespace ketril
