#pragma once

// Text search over the project's files, in the background. Results stream to the page
// as "search_results" events, grouped by file in walk order, and every search ends with
// exactly one "search_done" event. The files are read and matched by a few threads of
// the search's own (one a core), while its task walks the project and sends the results
// in order; literal text is looked for with a literal scan rather than an expression.
//
// Each file's whole text is matched once, left to right, each match looked for from the
// end of the one before. So an expression can match across lines ("id"[\s\S]*?"name"):
// such a match is one result, at the line and column where it begins and with that line's
// text, and the lines it covers after that are not searched again. "." does not match a
// line break; "^" and "$" match at each line's edges. A match of no characters is not
// reported. Cancelling is noticed between two matches, so it waits for at most one
// pass of the expression over one file.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/result.hpp"

namespace ketril {

inline constexpr std::string_view kSearchResultsEvent = "search_results";
inline constexpr std::string_view kSearchDoneEvent = "search_done";

struct SearchOptions {
    bool regex = false;          // the pattern is an RE2 expression; else literal text
    bool caseSensitive = false;
};

struct SearchLimits {
    std::size_t maxMatches = 10000;
    std::size_t maxFileBytes = 4u << 20;  // larger files are not searched
    std::size_t binaryProbeBytes = 8192;  // a NUL byte in these marks a binary file
    std::size_t lineTextChars = 300;      // a result's line text, in characters
};

// The options from their JSON text {"regex": bool, "caseSensitive": bool}; blank text
// gives the defaults. Fails on text that is not such an object.
[[nodiscard]] Result<SearchOptions> parseSearchOptions(std::string_view text);

// Starts searching the files under `root` (the active project when blank) for `pattern`
// on the App's task pool and returns the search's id at once. A pattern that is not a
// valid expression ends the search at once with an error in "search_done".
[[nodiscard]] std::string SearchProject(App& app, std::string_view root, std::string_view pattern,
                                        const SearchOptions& options, const SearchLimits& limits = {});

// Asks the search `id` to stop; it ends with "search_done" marked cancelled.
void CancelSearch(App& app, std::string_view id);

}  // namespace ketril
