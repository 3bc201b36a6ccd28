/*
 * Carries out the rules declared beside it: mapping an address to a page path and answering with
 * 200, 403 or 404; the gate PageDelivery keeps between the outbound queue and the page; the script
 * that hands a batch over; the reload limit after page stops; and the choice of environment
 * variables to clear. A host calls pageReady before nextBatch yields anything, passes each word
 * from kDeliveredHandler through deliveredBatchNumber to batchSettled, and calls pageGone when the
 * page's process ends. Only PageDelivery and PageRestarts keep state between calls.
 */
#include "platform/host_rules.hpp"

#include <algorithm>
#include <charconv>

#include "platform/letter_case.hpp"

namespace ketril::platform {

std::optional<std::string> PageOrigin::pathOf(std::string_view address) const {
    // An empty origin owns no address; this check also keeps the size - 1 below from wrapping
    // around.
    if (m_origin.empty()) return std::nullopt;
    // The origin without its closing "/": the address may end there, or go on with a
    // path, a query or a fragment, and with nothing else (a longer host name, a port).
    std::string_view bare = std::string_view(m_origin).substr(0, m_origin.size() - 1);
    if (!address.starts_with(bare)) return std::nullopt;
    std::string_view rest = address.substr(bare.size());
    if (rest.empty() || rest.front() == '?' || rest.front() == '#') return std::string("/");
    if (rest.front() != '/') return std::nullopt;
    // Cutting at the first "?" or "#" drops the query and the fragment together; a "#" before any
    // "?" ends the path there too.
    return std::string(rest.substr(0, rest.find_first_of("?#")));
}

PageResponse answerRequest(const HostOptions& options, const PageOrigin& origin, std::string_view address) {
    PageResponse response;
    auto path = origin.pathOf(address);
    // Refusal comes before serve, so a foreign address never reaches the file lookup.
    if (!path) {
        response.status = 403;
        response.reason = "Forbidden";
        return response;
    }
    // With no serve callback set, or one that finds nothing, the file stays empty and the answer
    // is 404.
    if (options.serve) response.file = options.serve(*path);
    if (!response.file) {
        response.status = 404;
        response.reason = "Not Found";
        return response;
    }
    response.status = 200;
    response.reason = "OK";
    // Only a served file gets the policy header; 403 and 404 answers carry no headers.
    if (!options.contentSecurityPolicy.empty())
        response.headers.emplace_back("Content-Security-Policy", options.contentSecurityPolicy);
    return response;
}

void PageDelivery::pageReady() {
    m_pageReady = true;
    // Numbers are not reset here, so a late word about a batch of the replaced document names a
    // number that is no longer in flight, and it frees nothing.
    m_inFlight.clear();
}

std::optional<PageDelivery::Batch> PageDelivery::nextBatch(const std::function<std::string(std::size_t)>& drainOutbound) {
    // drainOutbound is checked last and called only when the gate is open, so items stay queued
    // while the page is not ready or both slots are taken.
    if (!m_pageReady || inFlight() >= kMaxInFlight || !drainOutbound) return std::nullopt;
    Batch batch{drainOutbound(kBatchBytes)};
    // An empty drain takes no number and no slot.
    if (batch.items.empty()) return std::nullopt;
    // Example: 70000 bytes of items reach 64 KiB (65536) and go paced; a 2000-byte reply does not.
    batch.paced = batch.items.size() >= kPacedBatchBytes;
    // Pre-increment makes the first number 1. Numbers only grow for the object's life, across
    // pageReady and pageGone too.
    batch.number = ++m_lastNumber;
    m_inFlight.push_back(batch.number);
    return batch;
}

void PageDelivery::batchSettled(std::uint64_t number) {
    // At most kMaxInFlight numbers are held, so a linear search serves; an unknown number is
    // ignored.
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
    // from_chars takes only decimal digits, with no sign and no spaces; a value beyond 64 bits
    // fails as out of range and also gives nothing.
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    // The whole word has to be digits: parsing "12a" stops at "a", and the word is refused.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return number;
}

std::string javascriptStringLiteral(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Single quotes: the text is mostly JSON, whose double quotes then need no escape, and
    // a literal without escapes is read much faster.
    std::string out = "'";
    // Room for the text, the two quotes and about one escape per 16 bytes.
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
            // Skips the two continuation bytes already written as the escape.
            i += 2;
        } else {
            // Every other byte, UTF-8 sequences included, is copied as it is, so the literal stays
            // in the text's own encoding.
            out += static_cast<char>(c);
        }
    }
    out += '\'';
    return out;
}

// Example: function deliver and an unpaced batch 7 holding [1] give void new Promise((resolve) =>
// resolve(deliver(JSON.parse('[1]'), false))).finally(() =>
// window.webkit.messageHandlers.ketrilDelivered.postMessage("7"));
std::string deliveryScript(std::string_view deliverFunction, const PageDelivery::Batch& batch) {
    // The call runs inside the promise, so that a delivery function that throws (or items
    // that do not parse) still sends the word, and the slot is not lost for good.
    std::string script = "void new Promise((resolve) => resolve(";
    script += deliverFunction;
    script += "(JSON.parse(";
    script += javascriptStringLiteral(batch.items);
    // The paced flag becomes the literal true or false, passed as the call's second argument.
    script += batch.paced ? "), true))).finally(() => window.webkit.messageHandlers." : "), false))).finally(() => window.webkit.messageHandlers.";
    script += kDeliveredHandler;
    script += ".postMessage(\"";
    // The number goes as a quoted string: the word that deliveredBatchNumber reads back.
    script += std::to_string(batch.number);
    script += "\"));";
    return script;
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
    // Reached only for a value outside the three enumerators.
    return "it stopped";
}

bool PageRestarts::mayReload(Clock::time_point now) {
    // The latest stop is recorded even when the answer is no, so a page that keeps stopping keeps
    // being refused.
    m_stops.push_back(now);
    while (m_stops.size() > static_cast<std::size_t>(kMostStops)) m_stops.pop_front();
    // Example with stops at 0 s, 10 s and 20 s: the oldest is 20 s back, under the 60 s window, so
    // there is no reload. With stops at 0 s, 50 s and 70 s the oldest is 70 s back, and the page
    // reloads.
    return m_stops.size() < static_cast<std::size_t>(kMostStops) || now - m_stops.front() >= kStopWindow;
}

std::string pageGivenUpMessage(PageStopReason reason, bool repeatedly) {
    std::string message = "The page stopped (" + std::string(describePageStop(reason)) + ")";
    // With repeatedly set, the text reads "The page stopped (it crashed), 3 times within a minute,
    // and is not loaded again...".
    if (repeatedly) message += ", " + std::to_string(PageRestarts::kMostStops) + " times within a minute,";
    return message +
           " and is not loaded again. The unsaved text of the open tabs was kept and is offered again at the next "
           "start. Close the window to end the program.";
}

std::vector<std::string> inspectorVariablesToClear(std::span<const std::string> environment,
                                                   std::span<const std::string_view> patterns,
                                                   std::span<const std::string> kept, NameCase nameCase) {
    // With Insensitive, names, patterns and kept names are all lowered the same way, ASCII letters
    // only, before any comparison.
    auto folded = [nameCase](std::string_view text) {
        return nameCase == NameCase::Insensitive ? asciiLower(text) : std::string(text);
    };
    auto matches = [&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view pattern) {
            // A trailing "*" makes the rest a prefix, so a lone "*" matches every name.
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
        // An empty entry is skipped; an entry without "=" is taken whole as a name.
        if (name.empty()) continue;
        std::string key = folded(name);
        if (!matches(key)) continue;
        // A kept name protects its variable even when a pattern matches it.
        if (std::any_of(kept.begin(), kept.end(), [&](const std::string& keep) { return folded(keep) == key; })) continue;
        // Duplicates are found by the folded key, so under Insensitive "Path" and "PATH" give one
        // name: the spelling met first.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        // The name is returned in its spelling from the environment, not folded.
        names.emplace_back(name);
    }
    return names;
}

}  // namespace ketril::platform
