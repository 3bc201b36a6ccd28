// The Windows test program's entry: whatever the workbench stores in the configuration
// folder (typed commands, extensions) goes to a folder of the test run's own, named by
// %APPDATA% as the Windows build reads it, never the user's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <windows.h>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path config = fs::temp_directory_path() /
                      ("ketril-test-config-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(stamp));
    fs::create_directories(config);
    ::SetEnvironmentVariableW(L"APPDATA", config.wstring().c_str());
    ::_wputenv_s(L"APPDATA", config.wstring().c_str());
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(config, ignored);
    return status;
}
