#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gzip.hpp"

namespace ketril::platform {
namespace {

// "the page, gzipped\n" through `gzip -9n`.
const std::vector<unsigned char> kGzipped = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x2b, 0xc9, 0x48, 0x55, 0x28, 0x48, 0x4c, 0x4f,
    0xd5, 0x51, 0x48, 0xaf, 0xca, 0x2c, 0x28, 0x48, 0x4d, 0xe1, 0x02, 0x00, 0x72, 0xe2, 0x58, 0xe8, 0x12, 0x00,
    0x00, 0x00};
const std::string kText = "the page, gzipped\n";

TEST(Gzip, InflatesAWholeStreamOfTheSizeGiven) {
    EXPECT_EQ(inflateGzip(kGzipped, kText.size()), kText);
}

// A page file that does not inflate to what the build recorded is refused whole, never
// served cut short or padded.
TEST(Gzip, RefusesDamagedShortLongOrForeignBytes) {
    std::vector<unsigned char> damaged = kGzipped;
    damaged[14] ^= 0x40;  // inside the deflate data: the checksum no longer holds
    const std::vector<unsigned char> cutShort(kGzipped.begin(), kGzipped.end() - 6);
    std::vector<unsigned char> trailing = kGzipped;
    trailing.push_back(0);
    const std::vector<unsigned char> plain(kText.begin(), kText.end());
    struct Case {
        const char* what;
        const std::vector<unsigned char>& bytes;
        std::size_t size;
    };
    const Case cases[] = {
        {"damaged", damaged, kText.size()},
        {"cut short", cutShort, kText.size()},
        {"bytes after the stream", trailing, kText.size()},
        {"not gzip", plain, kText.size()},
        {"more text than recorded", kGzipped, kText.size() - 1},
        {"less text than recorded", kGzipped, kText.size() + 1},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(inflateGzip(c.bytes, c.size), std::nullopt) << c.what;
}

}  // namespace
}  // namespace ketril::platform
