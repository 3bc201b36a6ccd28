/*
 * Tests two parsers that pull a SHA-256 out of published text. sha256FromChecksumFile reads the
 * first whitespace-separated word of a checksum file. It accepts that word only when it is exactly
 * 64 hex digits, and returns it in lower case. sha256FromReleaseList parses a JSON release list,
 * joins base_url with each entry's archive path, and returns the sha256 of the entry whose full
 * address equals the one asked for.
 */
#include <gtest/gtest.h>

#include "installer/published_checksum.hpp"

namespace ketril {
namespace {

const std::string kSum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(PublishedChecksum, ReadsTheFirstWordOfAChecksumFile) {
    EXPECT_EQ(sha256FromChecksumFile(kSum + "  OpenJDK17U-jdk_x64_linux_hotspot_17.0.12_7.tar.gz\n"), kSum);
    // A leading blank line, upper-case digits, a "*" name marker and a CRLF ending must still
    // yield the lower-case sum.
    EXPECT_EQ(sha256FromChecksumFile("\n" + std::string("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF") +
                                     " *file\r\n"),
              kSum);
    // Covers empty input, whitespace only, 63 digits, 65 digits, an HTML error page and a non-hex
    // last character.
    const std::string bads[] = {"", "  \n", kSum.substr(1) + "  f", kSum + "0  f", "<html>Not Found</html>",
                                kSum.substr(0, 63) + "g"};
    for (const auto& bad : bads)
        EXPECT_FALSE(sha256FromChecksumFile(bad)) << bad;
}

TEST(PublishedChecksum, FindsTheArchiveOfTheAddressInTheReleaseList) {
    const std::string list = R"({"base_url":"https://dl.example/releases","releases":[
        {"archive":"stable/linux/flutter_linux_3.22.0-stable.tar.xz","sha256":")" +
                             std::string(64, 'a') + R"("},
        {"archive":"stable/linux/flutter_linux_3.24.0-stable.tar.xz","sha256":")" + kSum + R"("},
        {"archive":"beta/linux/flutter_linux_no_sum.tar.xz"}]})";
    // The address is base_url, a slash, then the archive path.
    EXPECT_EQ(sha256FromReleaseList(list, "https://dl.example/releases/stable/linux/flutter_linux_3.24.0-stable.tar.xz"),
              kSum);
    // The second address has a matching path on another host, so the whole address must match, not
    // just its tail.
    const char* unknown[] = {
        "https://dl.example/releases/stable/linux/flutter_linux_9.9.9-stable.tar.xz",  // not listed
        "https://other.example/releases/stable/linux/flutter_linux_3.24.0-stable.tar.xz",
        "https://dl.example/releases/beta/linux/flutter_linux_no_sum.tar.xz",  // listed without a sum
    };
    for (const char* url : unknown) EXPECT_FALSE(sha256FromReleaseList(list, url)) << url;
    // Malformed JSON, or a list with no base_url, yields an empty result rather than an exception.
    EXPECT_FALSE(sha256FromReleaseList("not json", "https://dl.example/releases/x"));
    EXPECT_FALSE(sha256FromReleaseList(R"({"releases":[]})", "https://dl.example/releases/x"));
}

}  // namespace
}  // namespace ketril
