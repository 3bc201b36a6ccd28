#include "platform/delivery_pieces.hpp"

#include <algorithm>

namespace ketril::platform {

namespace {

// The call of deliveryScript's, with `items` parsed through `reviver` after `prelude`.
// The call runs inside the promise, so that a delivery function that throws (or items
// that do not parse, or pieces that are missing) still sends the word, and the slot is
// not lost for good.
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
    prelude += "Parts = []; if (pieces.length !== ";
    prelude += std::to_string(scripts.size());
    // Pieces missing (the document was replaced while they came): nothing is handed over.
    prelude += ") throw new Error('a piece of the batch is missing'); let taken = 0; const strings = [";
    prelude += counts;
    prelude += "].map((count) => pieces.slice(taken, taken += count).join('')); const mark = ";
    prelude += kLeftOutMarkScript;
    prelude += "; ";
    scripts.push_back(deliveryCall(deliverFunction, batch, prelude, items,
                                   ", (key, value) => (typeof value === 'string' && value.startsWith(mark) ? "
                                   "strings[value.slice(mark.length)] : value)"));
    return scripts;
}

}  // namespace ketril::platform
