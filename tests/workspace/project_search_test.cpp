#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>

#include "tests/support/harness.hpp"
#include "workspace/project_search.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::PageRecorder;
using testing::TempFolder;

void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// What the page received for one search: every result in order, the batches' count,
// and the closing summary (null when none came).
struct Outcome {
    std::vector<json> results;
    std::size_t batches = 0;
    json done;
    std::size_t doneEvents = 0;
};

class ProjectSearchTest : public ::testing::Test {
protected:
    ProjectSearchTest() { app.setCtx(page.ctx); }

    Outcome search(const std::string& pattern, SearchOptions options, const SearchLimits& limits = {}) {
        std::string id = SearchProject(app, root.string(), pattern, options, limits);
        return waitFor(id);
    }

    Outcome waitFor(const std::string& id) {
        Outcome outcome;
        bool ended = testing::eventually([&] {
            outcome = {};
            for (const auto& item : page.items()) {
                if (item["k"] != "e" || item["d"][0] != id) continue;
                if (item["n"] == "search_results") {
                    ++outcome.batches;
                    for (const auto& result : item["d"][1]) outcome.results.push_back(result);
                } else if (item["n"] == "search_done") {
                    outcome.done = item["d"][1];
                    ++outcome.doneEvents;
                }
            }
            return outcome.doneEvents > 0;
        });
        EXPECT_TRUE(ended);
        return outcome;
    }

    static std::vector<std::string> places(const Outcome& outcome) {
        std::vector<std::string> list;
        for (const auto& r : outcome.results)
            list.push_back(r["path"].get<std::string>() + ":" + std::to_string(r["line"].get<int>()) + ":" +
                           std::to_string(r["column"].get<int>()));
        return list;
    }

    TempFolder folder;
    fs::path root = folder.path() / "app";
    PageRecorder page;
    App app;
};

struct MatchCase {
    const char* name;
    std::string pattern;
    SearchOptions options;
    std::vector<std::string> places;
};

class SearchMatches : public ProjectSearchTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(SearchMatches, FindsWhatThePatternMeansWithCharacterColumns) {
    write(root / "lib/a.dart", "final Value = 1;\nvalue(x.y);\n\tréglé value\r\n");
    write(root / "b.txt", "x.y xzy\nÉté été\n");
    const MatchCase& c = GetParam();
    Outcome outcome = search(c.pattern, c.options);
    EXPECT_EQ(places(outcome), c.places);
    EXPECT_EQ(outcome.done["error"], nullptr);
    EXPECT_EQ(outcome.done["files"], c.pattern.empty() ? 0 : 2);
    EXPECT_EQ(outcome.done["matches"], c.places.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchMatches,
    ::testing::Values(
        MatchCase{"LiteralCaseSensitive", "value", {false, true}, {"lib/a.dart:2:1", "lib/a.dart:3:8"}},
        MatchCase{"LiteralIgnoringCase", "value", {false, false}, {"lib/a.dart:1:7", "lib/a.dart:2:1", "lib/a.dart:3:8"}},
        MatchCase{"LiteralDotIsNoWildcard", "x.y", {false, true}, {"b.txt:1:1", "lib/a.dart:2:7"}},
        MatchCase{"RegexDotIsAWildcard", "x.y", {true, true}, {"b.txt:1:1", "b.txt:1:5", "lib/a.dart:2:7"}},
        MatchCase{"RegexAnchorsAtEachLine", "^value", {true, false}, {"lib/a.dart:2:1"}},
        MatchCase{"RegexEndAnchorBeforeCarriageReturnIsNotTheEnd", "value$", {true, true}, {}},
        MatchCase{"NonAsciiIgnoringCase", "été", {false, false}, {"b.txt:2:1", "b.txt:2:5"}},
        MatchCase{"EmptyMatchesAreNotReported", "z*", {true, true}, {"b.txt:1:6"}},
        MatchCase{"EmptyPatternFindsNothing", "", {false, false}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectSearchTest, LiteralTextIgnoringCaseFindsWhatCaseFoldingFinds) {
    // "k" and "s" also match the Kelvin sign and the long s, which are not ASCII: a file
    // that holds only those must still be matched by the expression engine.
    write(root / "a.txt", "Kelvin CLASS\n");
    write(root / "k.txt", "\xE2\x84\xAA" "elvin\n");
    write(root / "s.txt", "x cla\xC5\xBF\xC5\xBF\n");
    EXPECT_EQ(places(search("kelvin", {false, false})), (std::vector<std::string>{"a.txt:1:1", "k.txt:1:1"}));
    EXPECT_EQ(places(search("class", {false, false})), (std::vector<std::string>{"a.txt:1:8", "s.txt:1:3"}));
    EXPECT_EQ(places(search("VIN c", {false, false})), (std::vector<std::string>{"a.txt:1:4"}));
}

TEST_F(ProjectSearchTest, AMatchAcrossLinesIsOneResultAtTheLineWhereItBegins) {
    write(root / "m.json", "{\n  \"id\": 1,\n  \"name\": \"a\"\n},\n{\n  \"id\": 2, \"name\": \"b\"\n}\n");
    struct Case {
        std::string pattern;
        std::vector<std::string> places;
    };
    const Case cases[] = {
        // Each object's "id" up to its own "name", the second within one line.
        {R"("id"[\s\S]*?"name")", {"m.json:2:3", "m.json:6:3"}},
        // Greedy: one match up to the last "name"; the lines it covers are not searched again.
        {R"("id"[\s\S]*"name")", {"m.json:2:3"}},
        // "." stops at a line break.
        {R"("id".*"name")", {"m.json:6:3"}},
        // A match that begins with the line break it ends at is on that line.
        {R"(1,\n)", {"m.json:2:9"}},
        {R"(\n\},\n\{)", {"m.json:3:14"}},
    };
    for (const auto& c : cases) EXPECT_EQ(places(search(c.pattern, {true, true})), c.places) << c.pattern;
}

// About 4 MB (within the size limit): lines of "a", then a last line "b".
std::string linesOfAEndingInB() {
    std::string text;
    while (text.size() < 4000000 - 2) text += std::string(59, 'a') + "\n";
    return text + "b\n";
}

TEST_F(ProjectSearchTest, AnExpressionThatSpansLinesMatchesLargeFilesInOnePass) {
    write(root / "lines/a.txt", linesOfAEndingInB());
    std::string json = "[\n";
    for (int i = 0; json.size() < 3800000; ++i)
        json += "  {\n    \"id\": " + std::to_string(i) + ",\n    \"name\": \"item\"\n  },\n";
    write(root / "json/data.json", json + "]\n");
    // Each finishes within the waiting bound; matched line by line to the end of the
    // file, each would take minutes.
    Outcome lines = waitFor(SearchProject(app, (root / "lines").string(), R"(a[\s\S]*b)", {true, true}));
    EXPECT_EQ(places(lines), std::vector<std::string>{"a.txt:1:1"});
    Outcome objects = waitFor(SearchProject(app, (root / "json").string(), R"("id"[\s\S]*"name")", {true, true}));
    EXPECT_EQ(places(objects), std::vector<std::string>{"data.json:3:5"});
}

TEST_F(ProjectSearchTest, ACancelInsideALargeFileIsHonouredBetweenTwoMatches) {
    // Every "a" matches, and each match costs a pass to the end of the file (to rule out
    // a "c" there), so this search would run for minutes before reaching its limit.
    write(root / "a.txt", linesOfAEndingInB());
    std::string id = SearchProject(app, root.string(), R"(a[\s\S]*c|a)", {true, true});
    // Results of the file come while it is being searched, so the cancel lands inside it.
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& item : page.items())
            if (item["k"] == "e" && item["n"] == "search_results" && item["d"][0] == id) return true;
        return false;
    }));
    CancelSearch(app, id);
    Outcome outcome = waitFor(id);
    EXPECT_EQ(outcome.done["cancelled"], true);
    EXPECT_LT(outcome.done["matches"].get<std::size_t>(), SearchLimits{}.maxMatches);
}

TEST_F(ProjectSearchTest, SkipsWhatTheTreeSkipsBinaryAndLargeFilesAndWalksLinksOnce) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    write(root / "lib/a.dart", "needle\n");
    write(root / "build/out.txt", "needle\n");
    write(root / ".dart_tool/x", "needle\n");
    write(root / "lib/bin.dat", std::string("needle\0", 7) + "needle\n");
    write(root / "lib/big.txt", "needle\n" + std::string(4u << 20, 'x'));
    write(root / "lib/z.txt", std::string(9000, 'x') + std::string("\0needle\n", 8));  // NUL past the probe
    fs::create_directory_symlink(root / "lib", root / "again");
    fs::create_directory_symlink(root, root / "lib" / "loop");
    Outcome outcome = search("needle", {false, true});
    EXPECT_EQ(places(outcome), (std::vector<std::string>{"lib/a.dart:1:1", "lib/z.txt:1:9002"}));
    EXPECT_EQ(outcome.done["files"], 2);
}

TEST_F(ProjectSearchTest, ResultsComeInBatchesGroupedByFileAndStopAtTheLimit) {
    for (int f = 0; f < 3; ++f) {
        std::string text;
        for (int line = 0; line < 700; ++line) text += "hit hit\n";
        write(root / ("f" + std::to_string(f) + ".txt"), text);
    }
    Outcome all = search("hit", {false, true});
    EXPECT_EQ(all.results.size(), 4200u);
    EXPECT_GT(all.batches, 1u);
    EXPECT_EQ(all.done["truncated"], false);
    // Files in order, each file's matches together and in line order.
    EXPECT_TRUE(std::is_sorted(all.results.begin(), all.results.end(), [](const json& a, const json& b) {
        return std::pair(a["path"].get<std::string>(), a["line"].get<int>()) <
               std::pair(b["path"].get<std::string>(), b["line"].get<int>());
    }));

    SearchLimits limits;
    limits.maxMatches = 1500;
    Outcome capped = search("hit", {false, true}, limits);
    EXPECT_EQ(capped.results.size(), 1500u);
    EXPECT_EQ(capped.done["matches"], 1500);
    EXPECT_EQ(capped.done["truncated"], true);
    EXPECT_EQ(capped.doneEvents, 1u);
}

TEST_F(ProjectSearchTest, LongLinesAreTrimmedToWholeCharacters) {
    std::string line = "find" + std::string(400, 'e') + "é";
    write(root / "a.txt", std::string(298, 'x') + "éé" + line + "\n");
    Outcome outcome = search("find", {false, true});
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0]["column"], 301);
    EXPECT_EQ(outcome.results[0]["text"], std::string(298, 'x') + "éé");
}

TEST_F(ProjectSearchTest, AnInvalidExpressionEndsAtOnceWithRe2sReason) {
    write(root / "a.txt", "a(b\n");
    Outcome outcome = search("a(b", {true, true});
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_EQ(outcome.done["error"], "invalid regular expression: missing ): a(b");
    EXPECT_EQ(outcome.done["files"], 0);
    // The same text searched literally is fine.
    EXPECT_EQ(places(search("a(b", {false, false})), std::vector<std::string>{"a.txt:1:1"});
}

TEST_F(ProjectSearchTest, ACancelledSearchEndsMarkedCancelled) {
    // The page's side holds the first batch until the search has been cancelled, so the
    // search is surely under way, with files left, when the cancel arrives.
    for (int f = 0; f < 2000; ++f) write(root / ("f" + std::to_string(f) + ".txt"), "hit\n");
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    app.setCtx(std::make_shared<WindowContext>(
        [&](std::string item) {
            if (item.find("search_results") != std::string::npos) {
                std::unique_lock lock(mutex);
                if (!held) {
                    held = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return released; });
                }
            }
            page.queue.push(std::move(item));
        },
        nullptr));
    std::string id = SearchProject(app, root.string(), "hit", {false, true});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
        CancelSearch(app, id);
        released = true;
        changed.notify_all();
    }
    Outcome outcome = waitFor(id);
    EXPECT_EQ(outcome.done["cancelled"], true);
    EXPECT_LT(outcome.done["files"].get<int>(), 2000);
    EXPECT_EQ(outcome.doneEvents, 1u);
    CancelSearch(app, id);  // a finished search: no error
    CancelSearch(app, "no such search");
    app.setCtx(page.ctx);
}

TEST(SearchOptionsText, ParsesFlagsAndRejectsOtherShapes) {
    auto defaults = parseSearchOptions("");
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->regex);
    EXPECT_FALSE(defaults->caseSensitive);
    auto both = parseSearchOptions(R"({"regex": true, "caseSensitive": true})");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->regex && both->caseSensitive);
    for (const char* bad : {"[]", "{", R"({"regex": "yes"})"}) EXPECT_FALSE(parseSearchOptions(bad)) << bad;
}

}  // namespace
}  // namespace ketril
