/*
 * Checks how GetDevices turns the output of `flutter devices --machine` into a list of id, name,
 * platform and emulator entries, or into an error message. It also checks that RunOnDevice writes
 * one `flutter run -d` line with the id quoted for the shell. StandInTools puts a scripted flutter
 * first on the search path, and setDevices fixes what that script prints and the status it exits
 * with. devicesRuns counts how often the script ran, which is how the caching test sees reuse. The
 * run test reads the written line back through CapturedShellInput and, off Windows, also runs it
 * under bash.
 */
#include <gtest/gtest.h>

#include "platform/host_system.hpp"
#include "platform/process.hpp"
#include "shell/devices.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::CapturedShellInput;
using testing::PageRecorder;
using testing::StandInTools;

// What `flutter devices --machine` prints, cut down to the fields read and one that is not.
const char* kTwoDevices = R"json([
  {"name": "Pixel 7", "id": "emulator-5554", "isSupported": true, "targetPlatform": "android-x64", "emulator": true,
   "sdk": "Android 14 (API 34)"},
  {"name": "Linux", "id": "linux", "isSupported": true, "targetPlatform": "linux-x64", "emulator": false}
]
)json";

// One row of the table: the text and exit status the flutter script gives, and the message
// GetDevices must fail with.
struct DeviceCase {
    const char* name;
    std::string output;
    int status;
    std::string error;  // empty: the two devices above
};

class DeviceQuery : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceQuery, ParsesTheListOrRejectsWithTheToolsOutcome) {
    StandInTools tools;
    const DeviceCase& c = GetParam();
    // This writes the files the script reads, so it has to come before GetDevices.
    tools.setDevices(c.output, c.status);
    App app;
    auto devices = GetDevices(app);
    if (!c.error.empty()) {
        ASSERT_FALSE(devices);
        EXPECT_EQ(devices.error().message, c.error);
        return;
    }
    ASSERT_TRUE(devices) << devices.error().message;
    // The expected entries drop the unread sdk field and carry targetPlatform under the key
    // platform.
    EXPECT_EQ(toJson(*devices), nlohmann::json::parse(R"([
        {"id": "emulator-5554", "name": "Pixel 7", "platform": "android-x64", "emulator": true},
        {"id": "linux", "name": "Linux", "platform": "linux-x64", "emulator": false}])"));
}

const std::string kNotAList = "flutter devices printed something that is not a device list";

// Text before the first bracket is skipped, as the notice case shows. An entry whose id is a
// number and that has no name fails with the same message as output with no JSON at all, and so
// does a cut list or an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceQuery,
    ::testing::Values(DeviceCase{"AList", kTwoDevices, 0, ""},
                      DeviceCase{"AListAfterANotice", std::string("  Welcome to Flutter!\n\n") + kTwoDevices, 0, ""},
                      DeviceCase{"ANonZeroStatus", kTwoDevices, 3, "flutter devices failed: exit status 3"},
                      DeviceCase{"NoJson", "No devices detected.\n", 0, kNotAList},
                      DeviceCase{"AnObject", "[{\"id\": 1}]", 0, kNotAList},
                      DeviceCase{"ACutList", "[{\"id\": \"a\", \"name\"", 0, kNotAList},
                      DeviceCase{"NotAnArray", "{\"devices\": []}", 0, kNotAList}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Devices, AMissingToolIsNamed) {
    // PATH points at a folder that does not exist for as long as this object lives, so no flutter
    // can be found.
    testing::SearchPathOverride path("/nonexistent");
    App app;
    auto devices = GetDevices(app);
    ASSERT_FALSE(devices);
    EXPECT_EQ(devices.error().message, "flutter was not found on the search path");
}

TEST(Devices, AListIsReusedForAFewSeconds) {
    StandInTools tools;
    tools.setDevices(kTwoDevices);
    App app;
    ASSERT_TRUE(GetDevices(app));
    ASSERT_TRUE(GetDevices(app));
    // The second call reuses the first result, so the script ran only once.
    EXPECT_EQ(tools.devicesRuns(), 1);
    // An outdated entry is asked again.
    app.setDeviceList(CachedText{std::chrono::steady_clock::now() - std::chrono::seconds(4), kTwoDevices});
    // An entry dated four seconds back is run again, so reuse lasts less than four seconds.
    ASSERT_TRUE(GetDevices(app));
    EXPECT_EQ(tools.devicesRuns(), 2);
}

TEST(Devices, RunOnDeviceRunsInTheProjectWithTheIdQuotedForTheShell) {
    StandInTools tools;
    testing::TempFolder folder;
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    CapturedShellInput input(app);
    // The id holds quotes and a semicolon, so it can only reach the tool whole if the quoting
    // holds.
    RunOnDevice(app, folder.path().string(), "Emulator-5554'; echo owned '");
    auto lines = input.readLines(1);
    ASSERT_EQ(lines.size(), 1u);
    // bash gets the id in single quotes, with each quote inside it written as '\''. cmd.exe gets
    // the id in double quotes.
    const std::string quoted = testing::bySystem("flutter run -d 'Emulator-5554'\\''; echo owned '\\'''",
                                                 "flutter run -d \"Emulator-5554'; echo owned '\"");
    // Only the end of the line is compared, because the line starts with the change into the
    // project folder.
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), quoted.size())), quoted);
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows)
        GTEST_SKIP() << "checked as text on Windows: the run below is bash's, and Wine's cmd.exe reads && as &";
    // The real shell hands the whole id to the tool as one argument, in the project.
    auto ran = platform::runAndCapture({"bash", "-c", lines[0]});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(*ran, "[flutter] run -d Emulator-5554'; echo owned ' @ " + folder.path().string() + "\n");
}

}  // namespace
}  // namespace ketril
