/*
 * Tests the store that keeps editor texts not yet saved, one file per path, in a folder below the
 * config folder. keep replaces any earlier text for the same path, all lists what is kept, and
 * drop removes one entry. A second store over the same folder sees the same entries. Refusals come
 * back as errors with a message, and all passes over files it cannot read as its own, so damaged
 * or foreign entries never surface.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/unsaved_texts.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;

fs::path storeFolder(const testing::TempFolder& config) {
    // The tests write into this folder directly to plant damaged and foreign files next to the
    // store's own.
    return config.path() / "KetrilBuilder" / "unsaved";
}

std::vector<std::string> storedNames(const testing::TempFolder& config) {
    std::vector<std::string> names;
    // The iterator throws if the folder is missing, so this is only called after something has
    // been kept.
    for (const auto& entry : fs::directory_iterator(storeFolder(config))) names.push_back(entry.path().filename().string());
    return names;
}

TEST(UnsavedTexts, KeepsTheLatestTextOfEachFileUntilItIsDropped) {
    testing::TempFolder config;
    UnsavedTexts store(config.path().string());
    EXPECT_TRUE(store.all().empty());

    // Any text the editor holds comes back byte for byte: lines, quotes, backslashes,
    // letters outside ASCII, and none at all.
    const std::string tricky = "line 1\r\nline \"2\"\t\\n\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
    ASSERT_TRUE(store.keep("/p/app/lib/main.dart", "first"));
    // The second keep for main.dart replaces "first", which is why exactly two entries remain
    // below.
    ASSERT_TRUE(store.keep("/p/app/lib/main.dart", tricky));
    // An empty text is still kept as an entry of its own, as the check on kept[1] shows.
    ASSERT_TRUE(store.keep("/p/app/pubspec.yaml", ""));
    auto kept = store.all();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].path, "/p/app/lib/main.dart");
    EXPECT_EQ(kept[0].text, tricky);
    EXPECT_EQ(kept[1].path, "/p/app/pubspec.yaml");
    EXPECT_EQ(kept[1].text, "");

    // One file per path, named without the path, readable by this user only.
    auto names = storedNames(config);
    EXPECT_EQ(names.size(), 2u);
    for (const auto& name : names) {
        // A file name must not reveal the path, so "main" from main.dart may not appear in it.
        EXPECT_EQ(name.find("main"), std::string::npos) << name;
#ifndef _WIN32
        auto permissions = fs::status(storeFolder(config) / name).permissions();
        // No group or other permission bits may be set; Windows permissions are not checked.
        EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << name;
#endif
    }

    // Another store over the same folder (the program started again) finds them.
    EXPECT_EQ(UnsavedTexts(config.path().string()).all().size(), 2u);

    ASSERT_TRUE(store.drop("/p/app/lib/main.dart"));
    // Dropping a path that was never kept still succeeds.
    EXPECT_TRUE(store.drop("/p/app/never/kept.dart"));
    kept = store.all();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, "/p/app/pubspec.yaml");
}

TEST(UnsavedTexts, RefusesWhatItCannotKeepAndPassesOverWhatItDidNotWrite) {
    testing::TempFolder config;
    UnsavedTexts store(config.path().string());
    EXPECT_FALSE(store.keep("", "text"));
    // One byte over kLargestText must be refused, with "too large" in the message.
    auto tooLarge = store.keep("/p/big.txt", std::string(UnsavedTexts::kLargestText + 1, 'x'));
    ASSERT_FALSE(tooLarge);
    EXPECT_NE(tooLarge.error().message.find("too large"), std::string::npos) << tooLarge.error().message;
    // An empty config folder gives a store that refuses every keep and lists nothing.
    EXPECT_FALSE(UnsavedTexts("").keep("/p/a.txt", "text"));
    EXPECT_TRUE(UnsavedTexts("").all().empty());

    ASSERT_TRUE(store.keep("/p/a.txt", "kept"));
    // A damaged file, a leftover of an interrupted write, and a stray file and folder.
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(storeFolder(config) / name, std::ios::binary) << content;
    };
    // None of the five planted entries may be listed: truncated JSON, a path that is a number, a
    // hidden leftover of an interrupted save, a name without .json, and a folder whose name ends
    // in .json.
    write("0000000000000000.json", "{\"path\": \"/p/cut.txt\", \"text\": \"half");
    write("1111111111111111.json", "{\"path\": 7, \"text\": \"wrong kind\"}");
    write(".2222222222222222.json.ketril-save-abc", "{\"path\": \"/p/leftover.txt\", \"text\": \"x\"}");
    write("notes.txt", "{\"path\": \"/p/notes.txt\", \"text\": \"x\"}");
    fs::create_directory(storeFolder(config) / "folder.json");
    auto kept = store.all();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, "/p/a.txt");
}

}  // namespace
}  // namespace ketril
