// The page names every back-end operation once, in frontend/src/operations.js; the
// page's bridge offers only those. This keeps that list and the catalogue in step.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "bridge/bridge.hpp"

namespace ketril {
namespace {

std::set<std::string> pageOperations() {
    std::ifstream file(std::string(KETRIL_SOURCE_DIR) + "/frontend/src/operations.js");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    size_t begin = text.find("export const OPERATIONS = Object.freeze([");
    size_t end = text.find("]);", begin);
    std::set<std::string> names;
    if (begin == std::string::npos || end == std::string::npos) return names;
    std::string list = text.substr(begin, end - begin);
    const std::regex quoted(R"('([A-Za-z]+)')");
    for (std::sregex_iterator it(list.begin(), list.end(), quoted), last; it != last; ++it) names.insert((*it)[1]);
    return names;
}

TEST(PageOperations, ThePagesListNamesExactlyTheCataloguesOperations) {
    auto catalogue = buildCatalogue().names();
    std::set<std::string> backEnd(catalogue.begin(), catalogue.end());
    EXPECT_EQ(pageOperations(), backEnd);
}

}  // namespace
}  // namespace ketril
