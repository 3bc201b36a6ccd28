#include <gtest/gtest.h>

#include "platform/sha256.hpp"

namespace ketril::platform {
namespace {

TEST(Sha256, GivesTheStandardDigestsWholeOrPieceByPiece) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million "a" (a published test vector), fed in uneven pieces as a download arrives.
    std::string million(1000000, 'a');
    Sha256 hash;
    for (size_t at = 0, piece = 1; at < million.size(); at += piece, piece = piece * 3 % 65521 + 1)
        hash.update(std::string_view(million).substr(at, piece));
    EXPECT_EQ(hash.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Finishing starts it afresh.
    hash.update("abc");
    EXPECT_EQ(hash.finishHex(), sha256Hex("abc"));
}

}  // namespace
}  // namespace ketril::platform
