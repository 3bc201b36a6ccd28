// Which addresses the system's browser may be handed: only web addresses, so that a
// language server's or a program's text never reaches the system's opener as a file,
// a script address or an option.

#include <gtest/gtest.h>

#include <string>

#include "platform/file_manager.hpp"

namespace ketril {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithoutSpacesAreWebAddresses) {
    struct Case {
        const char* address;
        bool web;
    };
    const Case cases[] = {
        {"https://dart.dev/tools/linter-rules", true},
        {"http://localhost:9100/#/inspector", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--option", false},
        {"ftp://example.org", false},
        {"", false},
    };
    for (const auto& [address, web] : cases) EXPECT_EQ(platform::isWebAddress(address), web) << address;
}

TEST(WebAddress, AnythingElseIsRefusedWithoutStartingAProgram) {
    auto opened = platform::openWebAddress("file:///etc/passwd");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "only http and https addresses are opened in the browser: file:///etc/passwd");
}

}  // namespace
}  // namespace ketril
