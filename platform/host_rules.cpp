#include "platform/host_rules.hpp"

#include <algorithm>
#include <charconv>

#include "platform/letter_case.hpp"

namespace ketril::platform {

std::optional<std::string> PageOrigin::pathOf(std::string_view address) const {
    if (m_origin.empty()) return std::nullopt;
    // The origin without its closing "/": the address may end there, or go on with a
    // path, a query or a fragment, and with nothing else (a longer host name, a port).
    std::string_view bare = std::string_view(m_origin).substr(0, m_origin.size() - 1);
    if (!address.starts_with(bare)) return std::nullopt;
    std::string_view rest = address.substr(bare.size());
    if (rest.empty() || rest.front() == '?' || rest.front() == '#') return std::string("/");
    if (rest.front() != '/') return std::nullopt;
    return std::string(rest.substr(0, rest.find_first_of("?#")));
}

PageResponse answerRequest(const HostOptions& options, const PageOrigin& origin, std::string_view address) {
    PageResponse response;
    auto path = origin.pathOf(address);
    if (!path) {
        response.status = 403;
        response.reason = "Forbidden";
        return response;
    }
    if (options.serve) response.file = options.serve(*path);
    if (!response.file) {
        response.status = 404;
        response.reason = "Not Found";
        return response;
    }
    response.status = 200;
    response.reason = "OK";
    if (!options.contentSecurityPolicy.empty())
        response.headers.emplace_back("Content-Security-Policy", options.contentSecurityPolicy);
    return response;
}

void PageDelivery::pageReady() {
    m_pageReady = true;
    m_inFlight.clear();
}

std::optional<PageDelivery::Batch> PageDelivery::nextBatch(const std::function<std::string(std::size_t)>& drainOutbound) {
    if (!m_pageReady || inFlight() >= kMaxInFlight || !drainOutbound) return std::nullopt;
    Batch batch{drainOutbound(kBatchBytes)};
    if (batch.items.empty()) return std::nullopt;
    batch.paced = batch.items.size() >= kPacedBatchBytes;
    batch.number = ++m_lastNumber;
    m_inFlight.push_back(batch.number);
    return batch;
}

void PageDelivery::batchSettled(std::uint64_t number) {
    auto found = std::find(m_inFlight.begin(), m_inFlight.end(), number);
    if (found != m_inFlight.end()) m_inFlight.erase(found);
}

void PageDelivery::pageGone() {
    m_pageReady = false;
    m_inFlight.clear();
}

std::optional<std::uint64_t> deliveredBatchNumber(std::string_view word) {
    std::uint64_t number = 0;
    if (word.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return number;
}

std::string javascriptStringLiteral(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Single quotes: the text is mostly JSON, whose double quotes then need no escape, and
    // a literal without escapes is read much faster.
    std::string out = "'";
    out.reserve(text.size() + text.size() / 16 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line inside older engines' string literals.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '\'';
    return out;
}

namespace {

// The call of the delivery function with `items` parsed by JSON.parse (through `reviver`
// when one is given), after `prelude`. The call runs inside the promise, so that a
// delivery function that throws (or items that do not parse) still sends the word, and
// the slot is not lost for good.
std::string deliveryCall(std::string_view deliverFunction, const PageDelivery::Batch& batch, std::string_view prelude,
                         std::string_view items, std::string_view reviver) {
    std::string script = "void new Promise((resolve) => { ";
    script += prelude;
    script += "resolve(";
    script += deliverFunction;
    script += "(JSON.parse(";
    script += javascriptStringLiteral(items);
    script += reviver;
    script += batch.paced ? "), true)); }).finally(() => window.webkit.messageHandlers."
                          : "), false)); }).finally(() => window.webkit.messageHandlers.";
    script += kDeliveredHandler;
    script += ".postMessage(\"";
    script += std::to_string(batch.number);
    script += "\"));";
    return script;
}

// What a string left out of a batch's items is replaced with, as it is written inside
// the items' JSON text (a NUL, which JSON always writes escaped, then words), followed
// by the string's number; and the same as the page's script writes it.
constexpr std::string_view kLeftOutMark = "\\u0000ketril left out ";
constexpr std::string_view kLeftOutMarkScript = "'\\u0000ketril left out '";

// Where a string's content lies in a JSON text, between its quotes.
struct StringSpan {
    std::size_t begin;
    std::size_t end;
};

// The strings of the JSON text `text` whose content is longer than `longest` bytes.
std::vector<StringSpan> longStrings(std::string_view text, std::size_t longest) {
    std::vector<StringSpan> found;
    std::size_t at = text.find('"');
    while (at != std::string_view::npos) {
        std::size_t begin = at + 1;
        std::size_t end = begin;
        for (;;) {
            end = text.find_first_of("\"\\", end);
            if (end == std::string_view::npos) return found;  // no closing quote: not JSON
            if (text[end] == '"') break;
            end += 2;  // a backslash and the character it escapes
        }
        if (end - begin > longest) found.push_back({begin, end});
        at = text.find('"', end + 1);
    }
    return found;
}

// The bytes of the JSON escape or UTF-8 character that starts at `at`.
std::size_t unitLength(std::string_view text, std::size_t at) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\') return at + 1 < text.size() && text[at + 1] == 'u' ? 6 : 2;
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// The script that keeps `piece` (JSON string content, which is string literal content
// too but for the two line separators and control characters a broken text might hold)
// for the batch's last script.
std::string pieceScript(std::string_view deliverFunction, std::string_view piece) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string script = "(window.";
    script += deliverFunction;
    script += "Parts || (window.";
    script += deliverFunction;
    script += "Parts = [])).push(\"";
    script.reserve(script.size() + piece.size() + 16);
    for (std::size_t i = 0; i < piece.size(); ++i) {
        auto c = static_cast<unsigned char>(piece[i]);
        if (c == '\\' && i + 1 < piece.size()) {
            // An escape of JSON is one of a string literal too.
            script += piece.substr(i, 2);
            ++i;
        } else if (c < 0x20 || c == '"') {
            script += "\\u00";
            script += hex[c >> 4];
            script += hex[c & 15];
        } else if (c == 0xE2 && i + 2 < piece.size() && static_cast<unsigned char>(piece[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(piece[i + 2]) == 0xA8 || static_cast<unsigned char>(piece[i + 2]) == 0xA9)) {
            script += static_cast<unsigned char>(piece[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            script += static_cast<char>(c);
        }
    }
    script += "\");";
    return script;
}

}  // namespace

std::string deliveryScript(std::string_view deliverFunction, const PageDelivery::Batch& batch) {
    return deliveryCall(deliverFunction, batch, {}, batch.items, {});
}

std::vector<std::string> deliveryScripts(std::string_view deliverFunction, const PageDelivery::Batch& batch) {
    std::vector<StringSpan> spans = longStrings(batch.items, kLargestScriptString);
    if (spans.empty() || batch.items.find(kLeftOutMark) != std::string::npos)
        return {deliveryScript(deliverFunction, batch)};
    std::vector<std::string> scripts;
    std::string items;  // the batch's items with each long string's content replaced by a mark
    std::string counts;  // how many pieces each long string has, as a script's array
    std::size_t copied = 0;
    for (std::size_t index = 0; index < spans.size(); ++index) {
        const StringSpan& span = spans[index];
        std::string_view content = std::string_view(batch.items).substr(span.begin, span.end - span.begin);
        std::size_t pieces = 0;
        for (std::size_t start = 0; start < content.size(); ++pieces) {
            // Whole escapes and whole characters only: a piece must be a literal of its own.
            std::size_t end = start;
            while (end < content.size()) {
                std::size_t next = end + unitLength(content, end);
                if (next - start > kLargestScriptString && end > start) break;
                end = std::min(next, content.size());
            }
            scripts.push_back(pieceScript(deliverFunction, content.substr(start, end - start)));
            start = end;
        }
        items.append(batch.items, copied, span.begin - copied);
        items += kLeftOutMark;
        items += std::to_string(index);
        copied = span.end;
        counts += (index > 0 ? "," : "") + std::to_string(pieces);
    }
    items.append(batch.items, copied);
    std::string prelude = "const pieces = window.";
    prelude += deliverFunction;
    prelude += "Parts || []; window.";
    prelude += deliverFunction;
    prelude += "Parts = []; let taken = 0; const strings = [";
    prelude += counts;
    prelude += "].map((count) => pieces.slice(taken, taken += count).join('')); const mark = ";
    prelude += kLeftOutMarkScript;
    prelude += "; ";
    scripts.push_back(deliveryCall(deliverFunction, batch, prelude, items,
                                   ", (key, value) => (typeof value === 'string' && value.startsWith(mark) ? "
                                   "strings[value.slice(mark.length)] : value)"));
    return scripts;
}

std::string_view describePageStop(PageStopReason reason) {
    switch (reason) {
        case PageStopReason::Crashed:
            return "it crashed";
        case PageStopReason::OutOfMemory:
            return "it ran out of memory";
        case PageStopReason::Ended:
            return "it was ended";
    }
    return "it stopped";
}

bool PageRestarts::mayReload(Clock::time_point now) {
    m_stops.push_back(now);
    while (m_stops.size() > static_cast<std::size_t>(kMostStops)) m_stops.pop_front();
    return m_stops.size() < static_cast<std::size_t>(kMostStops) || now - m_stops.front() >= kStopWindow;
}

std::string pageGivenUpMessage(PageStopReason reason, bool repeatedly) {
    std::string message = "The page stopped (" + std::string(describePageStop(reason)) + ")";
    if (repeatedly) message += ", " + std::to_string(PageRestarts::kMostStops) + " times within a minute,";
    return message +
           " and is not loaded again. The unsaved text of the open tabs was kept and is offered again at the next "
           "start. Close the window to end the program.";
}

std::vector<std::string> inspectorVariablesToClear(std::span<const std::string> environment,
                                                   std::span<const std::string_view> patterns,
                                                   std::span<const std::string> kept, NameCase nameCase) {
    auto folded = [nameCase](std::string_view text) {
        return nameCase == NameCase::Insensitive ? asciiLower(text) : std::string(text);
    };
    auto matches = [&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view pattern) {
            if (pattern.ends_with('*')) return name.starts_with(folded(pattern.substr(0, pattern.size() - 1)));
            return name == folded(pattern);
        });
    };
    std::vector<std::string> names;
    std::vector<std::string> seen;  // the names taken, folded
    for (const std::string& entry : environment) {
        // The name ends at the first "=" after its first character: Windows keeps each
        // drive's current folder in a variable whose name starts with one ("=C:=C:\work").
        std::string_view name = std::string_view(entry).substr(0, entry.find('=', 1));
        if (name.empty()) continue;
        std::string key = folded(name);
        if (!matches(key)) continue;
        if (std::any_of(kept.begin(), kept.end(), [&](const std::string& keep) { return folded(keep) == key; })) continue;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace ketril::platform
