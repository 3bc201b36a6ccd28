/*
 * Splits shell output into text pieces and TerminalMarker values. Each feed first puts what the
 * previous call held back in m_held in front of the new chunk. It then looks for the introducer
 * that the constructor built from the token. Complete markers become pieces through markerFrom. A
 * marker or UTF-8 sequence cut at the chunk's end is held again, and finish returns it as text
 * once output ends.
 */
#include "app/terminal_markers.hpp"

#include <charconv>
#include <optional>
#include <utility>

#include "app/shell_integration.hpp"
#include "base/utf8.hpp"

namespace ketril {

namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\a';

// Appending to a trailing text piece instead of adding a new one keeps the rule that two texts
// never follow each other; empty text adds nothing.
void appendText(std::vector<TerminalPiece>& pieces, std::string_view text) {
    if (text.empty()) return;
    if (!pieces.empty())
        if (auto* last = std::get_if<std::string>(&pieces.back())) {
            last->append(text);
            return;
        }
    pieces.emplace_back(std::string(text));
}

// The marker a body (the part between introducer and terminator) stands for; none for
// a kind this version does not know.
std::optional<TerminalMarker> markerFrom(std::string_view body) {
    using Kind = TerminalMarker::Kind;
    if (body == "R") return TerminalMarker{Kind::Ready, 0, {}};
    if (body == "S") return TerminalMarker{Kind::CommandStart, 0, {}};
    if (body == "C") return TerminalMarker{Kind::Continuation, 0, {}};
    if (body.starts_with("P;")) return TerminalMarker{Kind::SearchPath, 0, std::string(body.substr(2))};
    // "E;" must be followed by decimal digits only: "E;127" gives CommandEnd with status 127,
    // while "E;" or "E;12x" give no marker.
    if (body.starts_with("E;")) {
        std::string_view digits = body.substr(2);
        int status = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
        return TerminalMarker{Kind::CommandEnd, status, {}};
    }
    return std::nullopt;
}

}  // namespace

TerminalMarkerParser::TerminalMarkerParser(std::string_view token)
    : m_introducer(std::string("\x1b]") + std::string(kMarkerNumber) + ";" + std::string(token) + ";") {}

std::vector<TerminalPiece> TerminalMarkerParser::feed(std::string_view chunk) {
    std::string joined;
    std::string_view data = chunk;
    // m_held is cleared after the move because the scan may refill it, and a moved-from string
    // holds no set value.
    if (!m_held.empty()) {
        joined = std::move(m_held);
        joined.append(chunk);
        data = joined;
    }
    m_held.clear();

    std::vector<TerminalPiece> pieces;
    size_t textStart = 0;
    size_t at = 0;
    while (at < data.size()) {
        size_t escape = data.find(kEscape, at);
        if (escape == std::string_view::npos) break;
        std::string_view rest = data.substr(escape);
        // Fewer bytes than the introducer remain. If they match its start, as with a chunk ending
        // in ESC ], the whole rest is held.
        if (rest.size() < m_introducer.size()) {
            if (std::string_view(m_introducer).starts_with(rest)) {
                // Maybe the start of a marker: keep it until the next chunk tells.
                appendText(pieces, data.substr(textStart, escape - textStart));
                m_held.assign(rest);
                return pieces;
            }
            at = escape + 1;
            continue;
        }
        if (!rest.starts_with(m_introducer)) {
            at = escape + 1;
            continue;
        }
        // A marker ends with BEL or with ESC backslash.
        size_t bodyStart = m_introducer.size();
        size_t end = rest.find_first_of(std::string_view("\a\x1b", 2), bodyStart);
        bool complete = end != std::string_view::npos &&
                        (rest[end] == kBell || (end + 1 < rest.size() && rest[end + 1] == '\\'));
        // cutOff means the terminator may lie in the next chunk: none was found, or an ESC is the
        // last byte and its backslash is still to come.
        bool cutOff = end == std::string_view::npos || (rest[end] == kEscape && end + 1 == rest.size());
        if (!complete && cutOff && rest.size() <= kLongestMarker) {
            appendText(pieces, data.substr(textStart, escape - textStart));
            m_held.assign(rest);
            return pieces;
        }
        if (!complete) {
            // Not a marker after all (no terminator where one must be): plain text.
            at = escape + 1;
            continue;
        }
        appendText(pieces, data.substr(textStart, escape - textStart));
        // A body that markerFrom does not know gives no piece, so its bytes vanish from the text.
        if (auto marker = markerFrom(rest.substr(bodyStart, end - bodyStart))) pieces.emplace_back(std::move(*marker));
        // end is an offset into rest, so escape + end is the terminator's position; one byte is
        // skipped for BEL, two for ESC backslash.
        at = escape + end + (rest[end] == kBell ? 1 : 2);
        textStart = at;
    }

    // A UTF-8 sequence cut by the chunk's end waits for the rest of its bytes.
    std::string_view text = data.substr(textStart);
    size_t tail = incompleteUtf8Tail(text);
    appendText(pieces, text.substr(0, text.size() - tail));
    m_held.assign(text.substr(text.size() - tail));
    return pieces;
}

std::string TerminalMarkerParser::finish() {
    return std::exchange(m_held, {});
}

}  // namespace ketril
