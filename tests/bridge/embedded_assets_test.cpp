/*
 * Checks how request paths map onto embedded page files and which content type each file name
 * gets. findAsset drops a query string or fragment and maps the root and the empty path to
 * /index.html. It compares every other path exactly, case included. mimeTypeFor picks a type from
 * the name's extension and falls back to a generic one.
 */
#include <gtest/gtest.h>

#include <array>

#include "bridge/embedded_assets.hpp"

namespace ketril {
namespace {

TEST(EmbeddedAssets, RequestPathsFindTheirFiles) {
    // All entries share one byte, since only their paths matter to the lookup.
    static const unsigned char bytes[] = "x";
    const std::array<EmbeddedAsset, 2> assets{{
        {"/index.html", "text/html", bytes, 1},
        {"/assets/index-1a2b.js", "text/javascript", bytes, 1},
    }};
    struct Case {
        const char* request;
        const char* found;  // null: no such file
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html?v=2#top", "/index.html"},
        {"/assets/index-1a2b.js", "/assets/index-1a2b.js"},
        {"/assets/index-1a2b.js#x", "/assets/index-1a2b.js"},
        {"/assets/missing.js", nullptr},
        {"/ASSETS/index-1a2b.js", nullptr},  // paths are exact
    };
    for (const auto& c : cases) {
        const EmbeddedAsset* asset = findAsset(assets, c.request);
        // A null expectation means the lookup must find nothing.
        if (!c.found) {
            EXPECT_EQ(asset, nullptr) << c.request;
            continue;
        }
        ASSERT_NE(asset, nullptr) << c.request;
        EXPECT_EQ(asset->path, c.found) << c.request;
    }
}

TEST(EmbeddedAssets, EveryKindOfPageFileGetsTheTypeTheWebViewNeeds) {
    // A module script served under any other type leaves the page blank.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html"},          {"a.js", "text/javascript"},   {"worker.mjs", "text/javascript"},
        {"a.css", "text/css"},                {"logo.png", "image/png"},     {"icon.svg", "image/svg+xml"},
        {"nunito.woff2", "font/woff2"},       {"fa.woff", "font/woff"},      {"fa.ttf", "font/ttf"},
        {"data.json", "application/json"},    {"a.js.map", "application/json"},
        {"blob", "application/octet-stream"},
    };
    // The last extension decides: a.js.map is JSON, not a script, and a name with no extension
    // falls back to application/octet-stream.
    for (const auto& [name, type] : cases) EXPECT_EQ(mimeTypeFor(name), type) << name;
}

}  // namespace
}  // namespace ketril
