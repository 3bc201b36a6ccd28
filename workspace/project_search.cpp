#include "workspace/project_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "platform/file_system.hpp"
#include "workspace/project_files.hpp"

namespace ketril {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Lines between two checks of the cancel flag inside one large file.
constexpr std::size_t kLinesBetweenChecks = 4096;
// Results held before a batch goes out, and the longest a batch waits at a file's end.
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

// Finds matches: first where in a file's text the next one may be, then each match in
// one line. Matches never reach past a line; a match of no characters is not reported.
class Matcher {
public:
    virtual ~Matcher() = default;
    // The offset of the next place at or after `from` where a match may begin, or npos.
    [[nodiscard]] virtual std::size_t nextCandidate(std::string_view text, std::size_t from) const = 0;
    // Calls `found(offset, length)` for each match in `line`, left to right.
    virtual void eachMatch(std::string_view line, const std::function<void(std::size_t, std::size_t)>& found) const = 0;
};

// Case-sensitive literal text: a plain substring search, which measures faster than the
// same search through RE2 (bench/search prints both).
class LiteralMatcher final : public Matcher {
public:
    explicit LiteralMatcher(std::string text) : m_text(std::move(text)) {}
    std::size_t nextCandidate(std::string_view text, std::size_t from) const override {
        return text.find(m_text, from);
    }
    void eachMatch(std::string_view line, const std::function<void(std::size_t, std::size_t)>& found) const override {
        for (std::size_t at = line.find(m_text); at != std::string_view::npos; at = line.find(m_text, at + m_text.size()))
            found(at, m_text.size());
    }

private:
    std::string m_text;
};

// An RE2 expression (or quoted literal text searched without regard to case). "^" and
// "$" match at each line's edges, as they would if every line were searched alone.
class ExpressionMatcher final : public Matcher {
public:
    explicit ExpressionMatcher(std::unique_ptr<RE2> expression) : m_expression(std::move(expression)) {}
    std::size_t nextCandidate(std::string_view text, std::size_t from) const override {
        re2::StringPiece match;
        if (!m_expression->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &match, 1))
            return std::string_view::npos;
        return static_cast<std::size_t>(match.data() - text.data());
    }
    void eachMatch(std::string_view line, const std::function<void(std::size_t, std::size_t)>& found) const override {
        re2::StringPiece text(line.data(), line.size());
        std::size_t at = 0;
        while (at <= line.size()) {
            re2::StringPiece match;
            if (!m_expression->Match(text, at, line.size(), RE2::UNANCHORED, &match, 1)) return;
            std::size_t start = static_cast<std::size_t>(match.data() - line.data());
            if (match.empty()) {
                // Step over one whole character, so that the next try starts on a boundary.
                at = start + 1;
                while (at < line.size() && isContinuationByte(line[at])) ++at;
                continue;
            }
            found(start, match.size());
            at = start + match.size();
        }
    }

private:
    std::unique_ptr<RE2> m_expression;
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
    void searchFile(const std::string& relative, const std::string& full, const Matcher& matcher) {
        auto content = platform::readWholeFile(full, m_limits.maxFileBytes);
        if (!content) return;  // too large, unreadable or gone since the listing
        std::string_view text = *content;
        if (text.substr(0, m_limits.binaryProbeBytes).find('\0') != std::string_view::npos) return;
        ++m_files;

        std::size_t lineNumber = 1;  // of the line that begins at `lineStart`
        std::size_t lineStart = 0;
        std::size_t linesSinceCheck = 0;
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t candidate = matcher.nextCandidate(text, from);
            if (candidate == std::string_view::npos) return;
            // Move to the line holding the candidate, counting the lines passed over.
            std::size_t start = text.rfind('\n', candidate == 0 ? std::string_view::npos : candidate - 1);
            start = (start == std::string_view::npos || candidate == 0) ? 0 : start + 1;
            if (start > lineStart) {
                std::size_t passed = static_cast<std::size_t>(
                    std::count(text.begin() + static_cast<std::ptrdiff_t>(lineStart), text.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
                lineNumber += passed;
                linesSinceCheck += passed;
                lineStart = start;
            }
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            matcher.eachMatch(line, [&](std::size_t offset, std::size_t) {
                if (m_truncated) return;
                if (m_matches >= m_limits.maxMatches) {
                    m_truncated = true;
                    return;
                }
                addResult(relative, lineNumber, offset, line);
            });
            if (m_truncated) return;
            if (linesSinceCheck >= kLinesBetweenChecks) {
                linesSinceCheck = 0;
                if (m_cancelled->load()) {
                    m_wasCancelled = true;
                    return;
                }
            }
            from = end + 1;
        }
    }

    void addResult(const std::string& relative, std::size_t lineNumber, std::size_t offset, std::string_view line) {
        ++m_matches;
        std::string_view shown = line;
        if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
        json::object_t result;
        result.emplace("path", relative);
        result.emplace("line", lineNumber);
        result.emplace("column", characterCount(line.substr(0, offset)) + 1);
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
