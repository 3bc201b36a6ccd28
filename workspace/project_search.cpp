#include "workspace/project_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "platform/file_system.hpp"
#include "workspace/literal_scan.hpp"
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
    // False when the text surely holds no match, decided faster than next() would.
    [[nodiscard]] virtual bool mayMatch(std::string_view) const { return true; }
};

// Literal text, exact or with ASCII letters matched without regard to case (when that is
// what the expression engine would find too): the literal scan alone, which measures
// faster than the same search through RE2 (bench/search prints both).
class LiteralMatcher final : public Matcher {
public:
    explicit LiteralMatcher(LiteralScan scan) : m_scan(std::move(scan)) {}
    std::optional<Found> next(std::string_view text, std::size_t from) const override {
        std::size_t at = m_scan.find(text, from);
        if (at == std::string_view::npos) return std::nullopt;
        return Found{at, m_scan.size()};
    }

private:
    LiteralScan m_scan;
};

// An RE2 expression (or quoted literal text searched without regard to case), matched
// against the file's whole text. "^" and "$" match at each line's edges. With a
// literal scan beside it (literal ASCII text whose case folding reaches beyond ASCII),
// a file in which the scan finds nothing and which is all ASCII is not matched at all.
class ExpressionMatcher final : public Matcher {
public:
    ExpressionMatcher(std::unique_ptr<RE2> expression, std::optional<LiteralScan> scan)
        : m_expression(std::move(expression)), m_scan(std::move(scan)) {}
    bool mayMatch(std::string_view text) const override {
        if (!m_scan || m_scan->find(text) != std::string_view::npos) return true;
        return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    std::optional<Found> next(std::string_view text, std::size_t from) const override {
        re2::StringPiece match;
        if (!m_expression->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &match, 1))
            return std::nullopt;
        return Found{static_cast<std::size_t>(match.data() - text.data()), match.size()};
    }

private:
    std::unique_ptr<RE2> m_expression;
    std::optional<LiteralScan> m_scan;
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
    const bool ascii = std::all_of(pattern.begin(), pattern.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!options.regex && (options.caseSensitive || asciiFoldingIsExact(pattern)))
        return std::make_unique<LiteralMatcher>(LiteralScan(std::string(pattern), !options.caseSensitive));
    RE2::Options settings;
    settings.set_log_errors(false);
    settings.set_case_sensitive(options.caseSensitive);
    std::string expression = options.regex ? std::string(pattern) : RE2::QuoteMeta(re2::StringPiece(pattern.data(), pattern.size()));
    // Checked as written, so that the reason names the page's own expression.
    RE2 check(expression, settings);
    if (!check.ok()) return fail("invalid regular expression: " + check.error());
    auto compiled = std::make_unique<RE2>("(?m)" + expression, settings);
    if (!compiled->ok()) return fail("invalid regular expression: " + compiled->error());
    std::optional<LiteralScan> scan;
    if (!options.regex && ascii) scan.emplace(std::string(pattern), true);
    return std::make_unique<ExpressionMatcher>(std::move(compiled), std::move(scan));
}

// One file of a search: found by the walk, searched by a worker, and taken over in
// walk order by the search's own task, which sends the results to the page.
struct FileJob {
    std::string relative;
    std::string full;
    // The worker's until the file is finished (see Chunk::finished), then the task's.
    std::vector<json> results;
    bool searched = false;  // read whole, and text rather than binary
    // Results handed over while the file is still being searched, under the mutex.
    std::vector<json> early;
};

// Files that go to one worker together, so that the threads meet once a chunk rather
// than once a file.
struct Chunk {
    std::vector<FileJob> files;
    // The files from the first on whose search is over: their results are complete.
    std::atomic<std::size_t> finished{0};
};

// One search, run on a task of its own: that task walks the project and hands the
// results over in order; a few workers of its own search chunks of files meanwhile,
// each the next chunk in walk order, at most kMostAhead chunks past the oldest one not
// yet taken over. The workers are joined before the search ends.
class Search {
public:
    Search(App& app, std::string id, CancelFlags::Flag cancelled, const SearchLimits& limits)
        : m_app(app), m_id(std::move(id)), m_cancelled(std::move(cancelled)), m_limits(limits) {}

    void run(const std::string& root, const Matcher& matcher) {
        {
            std::vector<std::jthread> workers;
            const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
            for (unsigned i = 0; i < count; ++i) workers.emplace_back([this, &matcher] { work(matcher); });
            auto filling = std::make_unique<Chunk>();
            forEachProjectFile(root, [&](const std::string& relative, const std::string& full) {
                filling->files.push_back(FileJob{relative, full, {}, false, {}});
                if (filling->files.size() < kChunkFiles) return true;
                publish(std::exchange(filling, std::make_unique<Chunk>()));
                takeOver(kMostQueued);
                return !m_stopped;
            });
            if (!m_stopped && !filling->files.empty()) publish(std::move(filling));
            {
                std::lock_guard lock(m_mutex);
                m_walked = true;
            }
            m_chunksChanged.notify_all();
            takeOver(0);
            halt();
        }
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
    // Workers at most; the machine's cores when fewer.
    static constexpr unsigned kMostWorkers = 4;
    static constexpr std::size_t kChunkFiles = 32;
    // How far the workers may run ahead of the results taken over, in chunks.
    static constexpr std::size_t kMostAhead = 8;
    // Chunks the walk may list before it waits for the oldest to be taken over.
    static constexpr std::size_t kMostQueued = 128;

    void publish(std::unique_ptr<Chunk> chunk) {
        bool idle = false;
        {
            std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
            idle = m_idleWorkers > 0;
        }
        if (idle) m_chunksChanged.notify_one();
    }

    // A worker: searches the next chunk in walk order until none is left or the search
    // stops.
    void work(const Matcher& matcher) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idleWorkers;
            m_chunksChanged.wait(lock, [&] {
                const std::size_t listed = m_done + m_chunks.size();
                return m_halted || (m_taken < listed && m_taken < m_done + kMostAhead) || (m_walked && m_taken == listed);
            });
            --m_idleWorkers;
            if (m_halted || m_taken == m_done + m_chunks.size()) return;
            Chunk& chunk = *m_chunks[m_taken++ - m_done];
            lock.unlock();
            // Once its last file is finished, the chunk may be taken over and gone: it is
            // not touched after that.
            const std::size_t files = chunk.files.size();
            std::size_t i = 0;
            for (; i < files && !stopping(); ++i) {
                searchFile(chunk.files[i], matcher);
                chunk.finished.store(i + 1);
            }
            // The task takes a chunk over whole; it looks at a chunk still being searched
            // on its own, every kBatchInterval.
            if (i == files) wakeTask();
            lock.lock();
        }
    }

    bool stopping() const { return m_halted || m_cancelled->load(); }

    // Tells the task that a chunk is finished or a file has results, when it waits.
    void wakeTask() {
        if (!m_taskWaits.load()) return;
        std::lock_guard lock(m_mutex);
        m_progress.notify_one();
    }

    // Matches the file's whole text once, from its start to its end: each match is looked
    // for from where the previous one ended, so a match may span lines. It is reported at
    // the line where it begins, and the lines it covers after that are not searched again.
    // Results that come slowly are handed over as they are found.
    void searchFile(FileJob& job, const Matcher& matcher) {
        auto content = platform::readWholeFile(job.full, m_limits.maxFileBytes);
        // Too large, unreadable or gone since the listing; or binary.
        if (!content || std::string_view(*content).substr(0, m_limits.binaryProbeBytes).find('\0') != std::string_view::npos)
            return;
        std::string_view text = *content;
        job.searched = true;
        if (!matcher.mayMatch(text)) return;

        auto lastHandOver = Clock::now();
        LineCursor lines(text);
        std::size_t from = 0;
        std::size_t count = 0;
        // One match costs at most one pass over this file, so a cancel waits no longer
        // than that. One match past the limit tells that the results were cut short.
        while (from <= text.size() && count <= m_limits.maxMatches && !stopping()) {
            auto match = matcher.next(text, from);
            if (!match) break;
            if (match->length == 0) {
                // Not reported; step over one whole character, so that the next try
                // starts on a boundary.
                from = nextCharacter(text, match->offset);
                continue;
            }
            lines.moveTo(match->offset);
            job.results.push_back(result(job.relative, lines.number(), lines.column(match->offset), lines.text()));
            ++count;
            from = match->offset + match->length;
            // A file whose matches come slowly still shows them as they are found.
            if (Clock::now() - lastHandOver >= kBatchInterval / 2) {
                {
                    std::lock_guard lock(m_mutex);
                    for (auto& found : job.results) job.early.push_back(std::move(found));
                }
                job.results.clear();
                lastHandOver = Clock::now();
                wakeTask();
            }
        }
    }

    json result(const std::string& relative, std::size_t lineNumber, std::size_t column, std::string_view line) const {
        std::string_view shown = line;
        if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
        json::object_t result;
        result.emplace("path", relative);
        result.emplace("line", lineNumber);
        result.emplace("column", column);
        result.emplace("text", std::string(firstCharacters(shown, m_limits.lineTextChars)));
        return result;
    }

    // Takes over the results of the oldest files, in walk order, into batches for the
    // page, until no more than `keepQueued` chunks wait (waiting for the workers
    // meanwhile) or the search stops. Cancelling is noticed here.
    void takeOver(std::size_t keepQueued) {
        std::unique_lock lock(m_mutex);
        while (!m_stopped && !m_chunks.empty()) {
            if (m_cancelled->load()) {
                m_wasCancelled = m_stopped = true;
                break;
            }
            Chunk& oldest = *m_chunks.front();
            const std::size_t finished = oldest.finished.load();
            // The file being searched: what it has found so far.
            std::vector<json> early;
            if (m_next < oldest.files.size()) early = std::exchange(oldest.files[m_next].early, {});
            lock.unlock();
            for (; m_next < finished && !m_stopped; ++m_next) {
                FileJob& file = oldest.files[m_next];
                if (file.searched && !m_nextCounted) ++m_files;
                m_nextCounted = false;
                take(early);
                take(file.results);
                // Whatever it handed over early was taken above or before.
                if (m_next + 1 < oldest.files.size()) {
                    lock.lock();
                    early = std::exchange(oldest.files[m_next + 1].early, {});
                    lock.unlock();
                }
            }
            if (!m_stopped && m_next < oldest.files.size() && !early.empty()) {
                // The file is searched and counted, though its search is not over.
                if (!m_nextCounted) ++m_files;
                m_nextCounted = true;
                take(early);
            }
            if (Clock::now() - m_lastBatch >= kBatchInterval) sendBatch();
            lock.lock();
            if (m_stopped) break;
            if (m_next == oldest.files.size()) {
                m_chunks.pop_front();
                ++m_done;
                m_next = 0;
                // A worker may wait for the chunks it may run ahead to move on.
                if (m_idleWorkers > 0) m_chunksChanged.notify_all();
                continue;
            }
            if (m_chunks.size() <= keepQueued) break;
            m_taskWaits = true;
            m_progress.wait_for(lock, kBatchInterval, [&] {
                return oldest.finished.load() > m_next || !oldest.files[m_next].early.empty();
            });
            m_taskWaits = false;
        }
    }

    // Adds results to the batch for the page, in order, up to the limit.
    void take(std::vector<json>& results) {
        for (auto& result : results) {
            if (m_matches >= m_limits.maxMatches) {
                m_truncated = m_stopped = true;
                break;
            }
            ++m_matches;
            m_batch.push_back(std::move(result));
            if (m_batch.size() >= kBatchResults) sendBatch();
        }
        results.clear();
    }

    // Ends the workers' search: each returns once its current match is found.
    void halt() {
        {
            std::lock_guard lock(m_mutex);
            m_halted = true;
        }
        m_chunksChanged.notify_all();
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

    // Shared with the workers, under m_mutex (the atomics are also read without it).
    std::mutex m_mutex;
    std::condition_variable m_chunksChanged;  // a chunk listed or taken over, the walk ended, or a halt
    std::condition_variable m_progress;       // a file finished or handed results over
    std::deque<std::unique_ptr<Chunk>> m_chunks;  // listed and not yet taken over, oldest first
    std::size_t m_done = 0;                   // chunks taken over (the place of m_chunks' first)
    std::size_t m_taken = 0;                  // chunks a worker has taken (a place in walk order)
    bool m_walked = false;
    unsigned m_idleWorkers = 0;               // workers waiting for a chunk
    std::atomic<bool> m_halted{false};
    std::atomic<bool> m_taskWaits{false};     // the task waits for m_progress

    // The search's own task only.
    std::size_t m_next = 0;        // the oldest chunk's first file not wholly taken over
    bool m_nextCounted = false;    // that file is counted among m_files already
    json m_batch = json::array();
    Clock::time_point m_lastBatch = Clock::now();
    bool m_stopped = false;        // cancelled or cut short: nothing more is taken over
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
