#include "workspace/project_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "platform/file_system.hpp"
#include "workspace/project_files.hpp"

namespace ketril {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Results held before a batch goes out, and the longest a batch waits.
constexpr std::size_t kBatchResults = 500;
constexpr auto kBatchInterval = std::chrono::milliseconds(50);

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// The first `maxChars` characters of `text`, never cutting one in two.
std::string_view firstCharacters(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuationByte(text[i])) continue;
        if (chars++ == maxChars) return text.substr(0, i);
    }
    return text;
}

// The offset of the character after the one at `at`.
std::size_t nextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && isContinuationByte(text[at])) ++at;
    return at;
}

struct Found {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Finds matches in a file's whole text, one at a time, left to right. A call reads the
// text at most from where it starts to the end (RE2 runs in time linear in the text), so
// a caller that checks for cancellation between calls waits no longer than one pass
// over one file.
class Matcher {
public:
    virtual ~Matcher() = default;
    // The first match that begins at or after `from`, judged with the whole text around
    // it (so that "^", "$" and "\b" see what precedes `from`); nothing when there is none.
    [[nodiscard]] virtual std::optional<Found> next(std::string_view text, std::size_t from) const = 0;
};

// Case-sensitive literal text: a plain substring search, which measures faster than the
// same search through RE2 (bench/search prints both).
class LiteralMatcher final : public Matcher {
public:
    explicit LiteralMatcher(std::string text) : m_text(std::move(text)) {}
    std::optional<Found> next(std::string_view text, std::size_t from) const override {
        std::size_t at = text.find(m_text, from);
        if (at == std::string_view::npos) return std::nullopt;
        return Found{at, m_text.size()};
    }

private:
    std::string m_text;
};

// An RE2 expression (or quoted literal text searched without regard to case), matched
// against the file's whole text. "^" and "$" match at each line's edges.
class ExpressionMatcher final : public Matcher {
public:
    explicit ExpressionMatcher(std::unique_ptr<RE2> expression) : m_expression(std::move(expression)) {}
    std::optional<Found> next(std::string_view text, std::size_t from) const override {
        re2::StringPiece match;
        if (!m_expression->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &match, 1))
            return std::nullopt;
        return Found{static_cast<std::size_t>(match.data() - text.data()), match.size()};
    }

private:
    std::unique_ptr<RE2> m_expression;
};

// The line that holds a given offset of a file's text, and that offset's column. Offsets
// are asked for in increasing order, so the text is walked once per file however many
// matches it holds, on however long a line.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : m_text(text), m_end(endOfLine(0)) {}

    // Moves to the line holding `offset`. A line's closing "\n" belongs to that line.
    void moveTo(std::size_t offset) {
        while (m_end < offset) {
            m_start = m_end + 1;
            m_end = endOfLine(m_start);
            ++m_number;
            m_counted = m_start;
            m_characters = 0;
        }
    }
    [[nodiscard]] std::size_t number() const { return m_number; }
    [[nodiscard]] std::string_view text() const { return m_text.substr(m_start, m_end - m_start); }
    // The 1-based column, in characters, of `offset` on the current line.
    [[nodiscard]] std::size_t column(std::size_t offset) {
        m_characters += characterCount(m_text.substr(m_counted, offset - m_counted));
        m_counted = offset;
        return m_characters + 1;
    }

private:
    std::size_t endOfLine(std::size_t from) const {
        std::size_t end = m_text.find('\n', from);
        return end == std::string_view::npos ? m_text.size() : end;
    }

    std::string_view m_text;
    std::size_t m_start = 0;
    std::size_t m_end;
    std::size_t m_number = 1;
    std::size_t m_counted = 0;     // the offset up to which this line's characters are counted
    std::size_t m_characters = 0;  // characters from the line's start to `m_counted`
};

Result<std::unique_ptr<Matcher>> makeMatcher(std::string_view pattern, const SearchOptions& options) {
    if (!options.regex && options.caseSensitive) return std::make_unique<LiteralMatcher>(std::string(pattern));
    RE2::Options settings;
    settings.set_log_errors(false);
    settings.set_case_sensitive(options.caseSensitive);
    std::string expression = options.regex ? std::string(pattern) : RE2::QuoteMeta(re2::StringPiece(pattern.data(), pattern.size()));
    // Checked as written, so that the reason names the page's own expression.
    RE2 check(expression, settings);
    if (!check.ok()) return fail("invalid regular expression: " + check.error());
    auto compiled = std::make_unique<RE2>("(?m)" + expression, settings);
    if (!compiled->ok()) return fail("invalid regular expression: " + compiled->error());
    return std::make_unique<ExpressionMatcher>(std::move(compiled));
}

// One search, run on a task of its own.
class Search {
public:
    Search(App& app, std::string id, CancelFlags::Flag cancelled, const SearchLimits& limits)
        : m_app(app), m_id(std::move(id)), m_cancelled(std::move(cancelled)), m_limits(limits) {}

    void run(const std::string& root, const Matcher& matcher) {
        forEachProjectFile(root, [&](const std::string& relative, const std::string& full) {
            if (m_cancelled->load()) {
                m_wasCancelled = true;
                return false;
            }
            searchFile(relative, full, matcher);
            if (Clock::now() - m_lastBatch >= kBatchInterval) sendBatch();
            return !m_truncated && !m_wasCancelled;
        });
        finish(nullptr);
    }

    void finish(const std::string* error) {
        sendBatch();
        json done{{"files", m_files},
                  {"matches", m_matches},
                  {"truncated", m_truncated},
                  {"cancelled", m_wasCancelled},
                  {"error", error ? json(*error) : json(nullptr)}};
        emit(kSearchDoneEvent, json::array({m_id, std::move(done)}));
        m_app.cancelFlags().remove(m_id);
    }

private:
    // Matches the file's whole text once, from its start to its end: each match is looked
    // for from where the previous one ended, so a match may span lines. It is reported at
    // the line where it begins, and the lines it covers after that are not searched again.
    void searchFile(const std::string& relative, const std::string& full, const Matcher& matcher) {
        auto content = platform::readWholeFile(full, m_limits.maxFileBytes);
        if (!content) return;  // too large, unreadable or gone since the listing
        std::string_view text = *content;
        if (text.substr(0, m_limits.binaryProbeBytes).find('\0') != std::string_view::npos) return;
        ++m_files;

        LineCursor lines(text);
        std::size_t from = 0;
        while (from <= text.size()) {
            // One match costs at most one pass over this file, so a cancel waits no
            // longer than that.
            if (m_cancelled->load()) {
                m_wasCancelled = true;
                return;
            }
            auto match = matcher.next(text, from);
            if (!match) return;
            if (match->length == 0) {
                // Not reported; step over one whole character, so that the next try
                // starts on a boundary.
                from = nextCharacter(text, match->offset);
                continue;
            }
            if (m_matches >= m_limits.maxMatches) {
                m_truncated = true;
                return;
            }
            lines.moveTo(match->offset);
            addResult(relative, lines.number(), lines.column(match->offset), lines.text());
            from = match->offset + match->length;
            // A file whose matches come slowly still shows them as they are found.
            if (Clock::now() - m_lastBatch >= kBatchInterval) sendBatch();
        }
    }

    void addResult(const std::string& relative, std::size_t lineNumber, std::size_t column, std::string_view line) {
        ++m_matches;
        std::string_view shown = line;
        if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
        json::object_t result;
        result.emplace("path", relative);
        result.emplace("line", lineNumber);
        result.emplace("column", column);
        result.emplace("text", std::string(firstCharacters(shown, m_limits.lineTextChars)));
        m_batch.push_back(std::move(result));
        if (m_batch.size() >= kBatchResults) sendBatch();
    }

    void sendBatch() {
        m_lastBatch = Clock::now();
        if (m_batch.empty()) return;
        emit(kSearchResultsEvent, json::array({m_id, std::move(m_batch)}));
        m_batch = json::array();
    }

    void emit(std::string_view name, const json& data) {
        if (auto ctx = m_app.ctx()) ctx->emitEvent(name, data);
    }

    App& m_app;
    std::string m_id;
    CancelFlags::Flag m_cancelled;
    const SearchLimits m_limits;
    json m_batch = json::array();
    Clock::time_point m_lastBatch = Clock::now();
    std::size_t m_files = 0;
    std::size_t m_matches = 0;
    bool m_truncated = false;
    bool m_wasCancelled = false;
};

}  // namespace

Result<SearchOptions> parseSearchOptions(std::string_view text) {
    SearchOptions options;
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return options;
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return fail("search options are not a JSON object");
    auto flag = [&](const char* name, bool& value) -> bool {
        auto found = parsed.find(name);
        if (found == parsed.end() || found->is_null()) return true;
        if (!found->is_boolean()) return false;
        value = found->get<bool>();
        return true;
    };
    if (!flag("regex", options.regex) || !flag("caseSensitive", options.caseSensitive))
        return fail("search options: \"regex\" and \"caseSensitive\" must be true or false");
    return options;
}

std::string SearchProject(App& app, std::string_view root, std::string_view pattern, const SearchOptions& options,
                          const SearchLimits& limits) {
    auto [id, flag] = app.cancelFlags().add();
    app.tasks().run([&app, id, flag, limits, root = activeProjectPath(app, root), pattern = std::string(pattern), options] {
        Search search(app, id, flag, limits);
        auto matcher = makeMatcher(pattern, options);
        if (!matcher) return search.finish(&matcher.error().message);
        // A search for nothing finds nothing, rather than every line of the project.
        if (pattern.empty()) return search.finish(nullptr);
        search.run(root, **matcher);
    });
    return id;
}

void CancelSearch(App& app, std::string_view id) {
    app.cancelFlags().cancel(id);
}

}  // namespace ketril
