/*
 * Scans output chunks for terminal queries. feed finds each ESC and dispatches on the byte after
 * it to controlSequence (CSI) or stringSequence (DCS, OSC), and it reports whether any scan
 * returned Query. A sequence still open at the chunk's end is kept in m_held and scanned again
 * with the next chunk.
 */
#include "app/terminal_queries.hpp"

namespace ketril {

namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// Incomplete means the body ran out before the sequence ended, so more bytes could still make it a
// query.
enum class Scan { Query, NotQuery, Incomplete };

// Control sequence: parameters and intermediates, then a final byte in 0x40-0x7E.
Scan controlSequence(std::string_view body) {
    std::size_t at = 0;
    while (at < body.size() && static_cast<unsigned char>(body[at]) >= 0x30 &&
           static_cast<unsigned char>(body[at]) <= 0x3F)
        ++at;  // parameters, with their private prefixes (? > = <)
    std::size_t intermediates = at;
    while (at < body.size() && static_cast<unsigned char>(body[at]) >= 0x20 &&
           static_cast<unsigned char>(body[at]) <= 0x2F)
        ++at;
    // For example, "?6n" scans parameters "?6", no intermediates and final 'n', a cursor position
    // query; "?1$p" has intermediate "$" and final 'p'.
    if (at == body.size()) return Scan::Incomplete;
    char final = body[at];
    std::string_view parameters = body.substr(0, intermediates);
    std::string_view between = body.substr(intermediates, at - intermediates);
    if (final == 'c' && between.empty()) return Scan::Query;  // device attributes
    if (final == 'n' && between.empty() &&
        (parameters == "5" || parameters == "6" || parameters == "?6" || parameters == "?15" || parameters == "?26"))
        return Scan::Query;  // status, cursor position
    if (final == 'p' && between == "$") return Scan::Query;  // mode request
    return Scan::NotQuery;
}

// String sequences (DCS, OSC) end with BEL or ESC backslash.
Scan stringSequence(std::string_view body, bool operatingSystem) {
    std::size_t end = 0;
    std::size_t terminator = 0;
    for (; end < body.size(); ++end) {
        // Only OSC may end with BEL; a DCS waits for ESC. An ESC as the body's last byte leaves
        // the terminator unknown.
        if (body[end] == kBell && operatingSystem) {
            terminator = 1;
            break;
        }
        if (body[end] == kEscape) {
            if (end + 1 == body.size()) return Scan::Incomplete;
            terminator = 2;
            break;
        }
    }
    if (terminator == 0) return Scan::Incomplete;
    std::string_view content = body.substr(0, end);
    if (!operatingSystem) return content.starts_with("$q") ? Scan::Query : Scan::NotQuery;
    // A colour request holds "?" where a colour would be set: "11;?", "4;1;?".
    return content.ends_with(";?") || content.find(";?;") != std::string_view::npos ? Scan::Query : Scan::NotQuery;
}

}  // namespace

bool TerminalQueryScanner::feed(std::string_view chunk) {
    std::string joined;
    std::string_view text = chunk;
    if (!m_held.empty()) {
        joined = std::move(m_held);
        m_held.clear();
        joined.append(chunk);
        text = joined;
    }
    bool found = false;
    for (std::size_t at = text.find(kEscape); at != std::string_view::npos; at = text.find(kEscape, at + 1)) {
        if (at + 1 == text.size()) {
            m_held = text.substr(at);
            break;
        }
        // The body is capped at kLongestQuery bytes, so a sequence running past the cap scans as
        // Incomplete, but it is not held below because its text is at least that long.
        std::string_view body = text.substr(at + 2, kLongestQuery);
        Scan scan = Scan::NotQuery;
        if (text[at + 1] == '[') scan = controlSequence(body);
        if (text[at + 1] == 'P') scan = stringSequence(body, false);
        if (text[at + 1] == ']') scan = stringSequence(body, true);
        // found stays true even when a later sequence is held, and the loop also visits ESC bytes
        // inside sequences already scanned.
        if (scan == Scan::Query) found = true;
        // Held only when it may still complete within the bound.
        if (scan == Scan::Incomplete && text.size() - at < kLongestQuery) {
            m_held = text.substr(at);
            break;
        }
    }
    return found;
}

}  // namespace ketril
