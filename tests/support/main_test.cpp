#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.hpp"
#include "tests/support/harness.hpp"

int main(int argc, char** argv) {
    // As in the program: a closed pipe must show up as a failed write.
    ketril::platform::ignoreBrokenPipeSignal();
    // Whatever the workbench stores in the configuration folder (typed commands,
    // extensions) goes to a folder of the test run's own, never the user's.
    ketril::testing::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
