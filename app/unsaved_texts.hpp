#pragma once

// The unsaved text of the editor's tabs, in the back end's care while the user types, so
// that none of it is lost when the page stops (its process crashed or was ended) or the
// program ends before it was saved. The page keeps the text of each tab with unsaved
// changes here as it is typed, drops it once the tab is saved or its changes discarded,
// and when it starts (or starts again) opens the tabs whose text is kept, unsaved.
//
// Each tab's text is one file in the configuration folder
// (KetrilBuilder/unsaved/<hash of the path>.json, holding {"path", "text"}), readable by
// this user only and replaced whole through a temporary file, so that a program killed
// while writing leaves the text kept before. The text is the user's data: it is never
// written anywhere else, and never logged.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ketril {

struct UnsavedText {
    std::string path;  // the file the tab shows
    std::string text;  // the tab's text, not yet saved
};

class UnsavedTexts {
public:
    // The largest text kept: the largest file the editor opens.
    static constexpr std::size_t kLargestText = std::size_t{32} << 20;
    // The most texts `all` reads back.
    static constexpr std::size_t kMostTexts = 1000;

    // Kept under `configFolder`; empty text keeps nothing (every call fails).
    explicit UnsavedTexts(std::string configFolder);

    // Keeps `text` as the unsaved text of the file `path`, in place of any kept before.
    // Fails for an empty path, a text larger than kLargestText, and with the system's
    // message when the file cannot be written.
    [[nodiscard]] Result<void> keep(std::string_view path, std::string_view text) const;

    // Forgets the kept text of `path`; one never kept is no error.
    [[nodiscard]] Result<void> drop(std::string_view path) const;

    // Every kept text, ordered by path. A damaged file is passed over (and stays).
    [[nodiscard]] std::vector<UnsavedText> all() const;

private:
    [[nodiscard]] std::string fileFor(std::string_view path) const;

    std::string m_folder;  // KetrilBuilder/unsaved under the configuration folder
};

}  // namespace ketril
