#include <gtest/gtest.h>

#include "platform/process.hpp"

int main(int argc, char** argv) {
    // As in the program: a closed pipe must show up as a failed write.
    ketril::platform::ignoreBrokenPipeSignal();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
