#include <gtest/gtest.h>

#include "installer/background_hash.hpp"
#include "platform/sha256.hpp"

namespace ketril {
namespace {

TEST(BackgroundHash, GivesTheSameDigestAsHashingInPlaceAtEveryBufferBoundary) {
    constexpr size_t kBuffer = BackgroundHash::kBufferBytes;
    // Around one buffer, and more than all buffers together, so that update() must wait
    // for the hashing thread to give one back.
    const size_t sizes[] = {0, 1, kBuffer - 1, kBuffer, kBuffer + 1, BackgroundHash::kBuffers * kBuffer * 2 + 7};
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
        BackgroundHash hash;
        for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 7 % 100003 + 1)
            hash.update(std::string_view(bytes).substr(at, std::min(piece, size - at)));
        EXPECT_EQ(hash.finishHex(), platform::sha256Hex(bytes)) << size;
    }
}

TEST(BackgroundHash, EndsItsThreadWhenDroppedUnfinished) {
    BackgroundHash hash;
    hash.update(std::string(3 * BackgroundHash::kBufferBytes, 'x'));
    // Leaving the scope joins the thread; a hang here fails the test run.
}

}  // namespace
}  // namespace ketril
