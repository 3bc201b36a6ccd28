/*
 * Tests the parser that splits terminal output into plain text and marker pieces. A marker is an
 * OSC sequence opened by kIntro, which carries the session token, followed by a kind letter and
 * optional fields. The parseAll helper feeds chunks through one parser, adds whatever finish still
 * holds, and merges adjacent texts, so results compare equal however the stream was cut. Other
 * tests check how many bytes the parser holds back between chunks, and that an unending marker
 * never makes it hold more than kLongestMarker.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/terminal_markers.hpp"

namespace ketril {
namespace {

using Kind = TerminalMarker::Kind;

const std::string kToken = "0f1e2d3c";
// kIntro embeds kToken, so a sequence with any other token, as in the look-alike case, must come
// out as text.
const std::string kIntro = "\x1b]6973;" + kToken + ";";

// The terminator defaults to BEL; passing "\x1b\\" gives the string-terminator form, which the
// parser also accepts.
std::string marker(std::string_view body, std::string_view end = "\a") {
    return kIntro + std::string(body) + std::string(end);
}

TerminalPiece text(std::string value) { return TerminalPiece(std::move(value)); }
TerminalPiece mark(Kind kind, int status = 0, std::string value = {}) {
    return TerminalPiece(TerminalMarker{kind, status, std::move(value)});
}

// Feeds every chunk and joins the pieces, merging texts that were split by a boundary.
std::vector<TerminalPiece> parseAll(const std::vector<std::string>& chunks, std::vector<std::vector<TerminalPiece>>* perChunk = nullptr) {
    TerminalMarkerParser parser(kToken);
    std::vector<TerminalPiece> all;
    auto add = [&](const TerminalPiece& piece) {
        // Only a text following a text is merged. A marker in between keeps the two texts apart,
        // so the expected lists need not match where the parser itself split text.
        if (auto* value = std::get_if<std::string>(&piece); value && !all.empty())
            if (auto* last = std::get_if<std::string>(&all.back())) {
                *last += *value;
                return;
            }
        all.push_back(piece);
    };
    for (const auto& chunk : chunks) {
        auto pieces = parser.feed(chunk);
        // The raw pieces are recorded before merging, so the cut test can inspect what each feed
        // released on its own.
        if (perChunk) perChunk->push_back(pieces);
        for (const auto& piece : pieces) add(piece);
    }
    // finish hands back the bytes still held, such as an unterminated marker, and they are added
    // as plain text.
    if (std::string rest = parser.finish(); !rest.empty()) add(TerminalPiece(rest));
    return all;
}

TEST(TerminalMarkerParser, SeparatesMarkersFromText) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<TerminalPiece> expected;
    };
    // "every kind" maps P, R, S, E and C to SearchPath, Ready, CommandStart, CommandEnd and
    // Continuation; only P carries a string and E a status. An unknown kind or a malformed status
    // vanishes instead of becoming text. An ESC inside a marker that is not followed by a
    // backslash turns the whole candidate back into text. Invalid UTF-8 is not replaced by this
    // parser.
    const Case cases[] = {
        {"plain text", "hello\r\n", {text("hello\r\n")}},
        {"every kind", marker("P;/a:/b") + "[KETRIL SHELL READY]\r\n" + marker("R") + marker("S") + "hi\r\n" + marker("E;0") + marker("C"),
         {mark(Kind::SearchPath, 0, "/a:/b"), text("[KETRIL SHELL READY]\r\n"), mark(Kind::Ready), mark(Kind::CommandStart), text("hi\r\n"),
          mark(Kind::CommandEnd, 0), mark(Kind::Continuation)}},
        {"status and string terminator", marker("E;130", "\x1b\\") + "x", {mark(Kind::CommandEnd, 130), text("x")}},
        {"colours and other OSC sequences pass", "\x1b[31mred\x1b[0m\x1b]0;title\a", {text("\x1b[31mred\x1b[0m\x1b]0;title\a")}},
        {"a look-alike with another token is text", "\x1b]6973;deadbeef;E;0\a", {text("\x1b]6973;deadbeef;E;0\a")}},
        {"an unknown kind is dropped", "a" + marker("Z;1") + "b", {text("ab")}},
        {"a malformed status is dropped", marker("E;x1") + marker("E;") + "b", {text("b")}},
        {"ESC then something else inside a marker is text", kIntro + "S\x1bX", {text(kIntro + "S\x1bX")}},
        {"invalid UTF-8 passes unchanged", "\xff\xfe ok", {text("\xff\xfe ok")}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseAll({c.input}), c.expected) << c.name;
}

// Cutting the stream anywhere must give the same pieces as reading it whole, and what
// was complete before the cut comes out with the first chunk.
TEST(TerminalMarkerParser, ACutAnywhereGivesTheSamePieces) {
    // The stream mixes multi-byte characters, a colour sequence, a foreign OSC title and both
    // terminators, so some cut lands inside each of them.
    const std::string stream = "ab\x1b[1m€" + marker("S") + "grüße ✓\r\n" + marker("E;1", "\x1b\\") + "\x1b]0;t\a" + marker("P;/x") + "end €";
    const auto whole = parseAll({stream});
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        std::vector<std::vector<TerminalPiece>> perChunk;
        EXPECT_EQ(parseAll({stream.substr(0, cut), stream.substr(cut)}, &perChunk), whole) << "cut at " << cut;
        // No replacement characters: a multi-byte sequence is never split between pieces.
        for (const auto& pieces : perChunk)
            for (const auto& piece : pieces)
                if (auto* value = std::get_if<std::string>(&piece)) {
                    // These are incomplete leading bytes of characters in the stream; a text piece
                    // ending with them would mean a character was split between pieces.
                    EXPECT_FALSE(value->ends_with("\xe2\x82")) << "cut at " << cut;
                    EXPECT_FALSE(value->ends_with("\xc3")) << "cut at " << cut;
                }
    }
    // Byte by byte as well.
    std::vector<std::string> bytes;
    // One byte per feed passes through every holding state, including each partial introducer and
    // each continuation byte.
    for (char c : stream) bytes.emplace_back(1, c);
    EXPECT_EQ(parseAll(bytes), whole);
}

TEST(TerminalMarkerParser, HoldsBackOnlyWhatMayStillBecomeAMarker) {
    struct Case {
        const char* name;
        std::string chunk;
        std::string released;  // text handed on at once
        size_t held;
    };
    // Held bytes are those that may still become a marker or complete a character: a lone ESC, a
    // prefix of kIntro, an open marker, or a cut UTF-8 tail. Once the bytes diverge from kIntro,
    // as "\x1b]0;" does, or start a CSI such as "\x1b[3", they are released at once. The open
    // marker holds kIntro plus the 8 bytes of "P;/usr/b".
    const Case cases[] = {
        {"a lone escape", "ab\x1b", "ab", 1},
        {"part of the introducer", "ab" + kIntro.substr(0, 7), "ab", 7},
        {"the introducer diverges", "ab\x1b]0;", "ab\x1b]0;", 0},
        {"an unterminated marker", "ab" + kIntro + "P;/usr/b", "ab", kIntro.size() + 8},
        {"a cut UTF-8 sequence", "ab\xe2\x82", "ab", 2},
        {"a cut colour sequence is not held", "ab\x1b[3", "ab\x1b[3", 0},
    };
    for (const auto& c : cases) {
        TerminalMarkerParser parser(kToken);
        auto pieces = parser.feed(c.chunk);
        std::string released;
        // std::get throws on a marker piece, so none of these chunks may yield a marker.
        for (const auto& piece : pieces) released += std::get<std::string>(piece);
        EXPECT_EQ(released, c.released) << c.name;
        EXPECT_EQ(parser.heldBytes(), c.held) << c.name;
    }
}

TEST(TerminalMarkerParser, GivesUpOnAMarkerThatNeverEnds) {
    TerminalMarkerParser parser(kToken);
    // The body alone is kLongestMarker bytes, so kIntro plus "P;" puts the total past the limit
    // and the parser has to stop treating it as a marker.
    std::string endless = kIntro + "P;" + std::string(TerminalMarkerParser::kLongestMarker, 'x');
    std::string released;
    size_t mostHeld = 0;
    // The final chunk may be shorter than 4096, since substr clamps to the string's end.
    for (size_t at = 0; at < endless.size(); at += 4096) {
        for (const auto& piece : parser.feed(endless.substr(at, 4096))) released += std::get<std::string>(piece);
        mostHeld = std::max(mostHeld, parser.heldBytes());
    }
    EXPECT_LE(mostHeld, TerminalMarkerParser::kLongestMarker);
    // Everything not still held has been released, so giving up loses and duplicates nothing;
    // finish then returns exactly the remainder.
    EXPECT_EQ(released.size(), endless.size() - parser.heldBytes());
    released += parser.finish();
    EXPECT_EQ(released, endless);
}

}  // namespace
}  // namespace ketril
