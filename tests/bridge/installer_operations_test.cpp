/*
 * Checks that GetToolsByVersion, called with no arguments through the dispatcher, resolves with
 * the same rows that the installer's GetToolsByVersion function returns, converted to JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/bridge.hpp"
#include "installer/tool_catalogue.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

TEST(InstallerOperations, GetToolsByVersionResolvesWithTheCatalogueRows) {
    testing::PageRecorder page;
    App app;
    Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher(app, catalogue, page.queue);
    dispatcher.receive(R"({"id":3,"op":"GetToolsByVersion","args":[]})");
    nlohmann::json reply;
    // Every recorded item is scanned for one of kind r, since events may be recorded alongside the
    // reply.
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& item : page.items())
            if (item["k"] == "r") reply = item;
        return !reply.is_null();
    }));
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["v"], nlohmann::json(GetToolsByVersion()));
}

}  // namespace
}  // namespace ketril
