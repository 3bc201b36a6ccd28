/*
 * Tests FlutterDaemon against a Python script installed as `flutter` on a private search path. The
 * script logs each start (its argv and working folder) and each JSON command it receives to a
 * JSONL record, and can follow a JSON script of replies, events, plain lines and exits. The
 * fixture's start() routes the service's emitted events and terminal lines into an EventRecorder,
 * so a test first waits for events to arrive and then reads back what the daemon was sent through
 * received(). Every test is skipped on Windows, and the service is destroyed in TearDown before
 * the members that hold its folder and recorder.
 */
#include <gtest/gtest.h>

#include <memory>

#include "debug/flutter_daemon.hpp"
#include "tests/debug/debug_fixture.hpp"

namespace ketril::testing {
namespace {

using nlohmann::json;

// Built from the compile-time source directory, so the script is found whatever folder the test
// runs in.
std::string daemonStandIn() {
    return std::string(KETRIL_SOURCE_DIR) + "/tests/support/flutter_daemon_stand_in.py";
}

class FlutterDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping before the project folder is made leaves nothing behind on Windows.
        if (onWindows()) GTEST_SKIP() << "the stand-in daemon runs through python3 and a POSIX script";
        std::filesystem::create_directories(project());
    }
    // Ending the service here comes before any member is destroyed, so its program, record file
    // and recorder all still exist while it shuts down.
    void TearDown() override { daemon.reset(); }

    std::filesystem::path project() const { return folder.path() / "project"; }

    // Starts the service with a stand-in `flutter` that follows `script` (the stand-in's
    // own behaviour when null).
    FlutterDaemon& start(const json& script = nullptr) {
        // The record path is always passed, so every run of the program, scripted or not, appends
        // its starts and received commands to daemon.jsonl.
        std::vector<std::string> arguments = {"--record", record.string()};
        // A null script writes no script file and passes no --script, so the program falls back on
        // its built-in behaviour.
        if (!script.is_null()) {
            writeDebugFile(folder.path() / "daemon-script.json", script.dump());
            arguments.push_back("--script");
            arguments.push_back((folder.path() / "daemon-script.json").string());
        }
        // The options below make this bin folder the shell search path, so the `flutter` the
        // service starts is this script and never an installed SDK.
        writeStandInProgram(folder.path() / "bin", "flutter", daemonStandIn(), arguments);
        FlutterDaemonOptions options;
        options.emit = recorder.emitter();
        options.terminalLine = recorder.liner();
        // The root is a callable rather than a fixed string; the first test checks that the
        // daemon's working folder equals project().
        options.root = [this] { return project().string(); };
        options.shellSearchPath = [this] { return (folder.path() / "bin").string(); };
        options.logPath = (folder.path() / "logs" / "daemon.log").string();
        // Bounds how long the service waits for the daemon to stop, so a stuck child cannot hang
        // the suite.
        options.stopWait = std::chrono::milliseconds(2000);
        daemon = std::make_unique<FlutterDaemon>(std::move(options));
        return *daemon;
    }

    // Keeps only entries with a "received" key, in file order, so indexes count commands across
    // daemon restarts in the order they were sent.
    std::vector<json> received() {
        std::vector<json> commands;
        for (auto& entry : recordedLines(record))
            if (entry.contains("received")) commands.push_back(entry["received"]);
        return commands;
    }

    // A device without an "id" gives "", so a malformed event makes the comparison fail rather
    // than throw.
    static std::vector<std::string> ids(const json& devices) {
        std::vector<std::string> result;
        for (const auto& device : devices) result.push_back(device.value("id", ""));
        return result;
    }

    TempFolder folder;
    // Declared after folder, so folder is already constructed when this initialiser reads its
    // path.
    const std::filesystem::path record = folder.path() / "daemon.jsonl";
    EventRecorder recorder;
    std::unique_ptr<FlutterDaemon> daemon;
};

// The default script announces "linux" and "emulator-5554", then removes the emulator, and lists
// one emulator "Pixel_7".
TEST_F(FlutterDaemonTest, DevicesArriveAndLeaveFromTheDaemonsEventsAndPlainLinesAreLeftAside) {
    FlutterDaemon& service = start();
    auto lists = service.devices();
    ASSERT_TRUE(lists) << lists.error().message;
    EXPECT_TRUE((*lists)["devices"].is_array());
    EXPECT_TRUE((*lists)["emulators"].is_array());

    // The emulator arrives, then leaves; the list ends with the desktop alone.
    EXPECT_FALSE(recorder.waitFor(kDaemonDevicesEvent, [](const json& d) {
        // waitFor returns null when no matching event arrives; the predicate gets the event's
        // argument array, whose first element holds the device and emulator lists.
        return ids(d[0]["devices"]) == std::vector<std::string>{"linux", "emulator-5554"};
    }).is_null());
    json last = recorder.waitFor(kDaemonDevicesEvent, [](const json& d) {
        return ids(d[0]["devices"]) == std::vector<std::string>{"linux"} && d[0]["emulators"].size() == 1;
    });
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last[0]["emulators"][0]["id"], "Pixel_7");
    EXPECT_EQ(last[0]["devices"][0]["name"], "Linux");
    // This second request for devices sends no new command, as the count of two below shows; the
    // answer comes from the lists the last event carried.
    auto now = service.devices();
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, last[0]) << "the lists asked for are the lists last told";

    // One daemon, asked once for devices and emulators, each command with its own id.
    auto commands = received();
    // Exactly two commands, even though devices() was called twice: one daemon is started and the
    // lists are asked for only once.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]["method"], "device.enable");
    EXPECT_EQ(commands[1]["method"], "emulator.getEmulators");
    EXPECT_NE(commands[0]["id"], commands[1]["id"]);
    auto entries = recordedLines(record);
    // The first record entry is the start itself: the program run as `flutter daemon` from the
    // project folder.
    EXPECT_EQ(entries[0]["argv"], json({"daemon"}));
    EXPECT_EQ(entries[0]["cwd"], project().string());
    // The default script also prints non-JSON lines; none of them may reach the terminal.
    EXPECT_TRUE(recorder.lines().empty()) << "plain output is not the protocol: " << recorder.lines().front();
    EXPECT_FALSE(recorder.waitFor(kDaemonStateEvent, [](const json& s) { return s[0] == "running"; }).is_null());
}

TEST_F(FlutterDaemonTest, AnEmulatorIsLaunchedWithItsColdBootChoiceAndAFailureIsTold) {
    // Every emulator.launch is answered with an error reply carrying this message.
    json script = {{"on", {{"emulator.launch", {{{"replyError", "no such emulator"}}}}}}};
    FlutterDaemon& service = start(script);
    // The launch returns at once with the request id of the command it sent; any failure arrives
    // later as a terminal line.
    auto cold = service.launchEmulator("Pixel_7", true);
    ASSERT_TRUE(cold) << cold.error().message;
    EXPECT_TRUE((*cold)["request"].is_number_integer());
    ASSERT_TRUE(service.launchEmulator("Pixel \"8\"", false));
    // An empty id is refused before anything is sent, so four commands follow: enable,
    // getEmulators and the two launches.
    EXPECT_FALSE(service.launchEmulator("", false)) << "no emulator named";
    ASSERT_TRUE(eventually([&] { return received().size() == 4; }));
    auto commands = received();
    EXPECT_EQ(commands[2]["method"], "emulator.launch");
    EXPECT_EQ(commands[2]["params"], json({{"emulatorId", "Pixel_7"}, {"coldBoot", true}}));
    EXPECT_EQ(commands[3]["params"], json({{"emulatorId", "Pixel \"8\""}, {"coldBoot", false}}));
    // Both launches fail, so one terminal line for each.
    ASSERT_TRUE(eventually([&] { return recorder.lines().size() == 2; }));
    EXPECT_EQ(recorder.lines()[0], "[daemon] emulator.launch failed: no such emulator");
}

TEST_F(FlutterDaemonTest, ADaemonThatEndsIsReportedAndStartedAgainOnTheNextUse) {
    // The script prints a plain line on start, answers device.enable and adds "linux", and replies
    // to emulator.launch and then exits with status 4.
    json script = {{"start", {{{"plain", "Starting device daemon..."}}}},
                   {"on",
                    {{"device.enable",
                      {{{"reply", nullptr}},
                       {{"event", "device.added"}, {"params", {{"id", "linux"}, {"name", "Linux"}}}}}},
                     {"emulator.launch", {{{"reply", nullptr}}, {{"exit", 4}}}}}}};
    FlutterDaemon& service = start(script);
    ASSERT_TRUE(service.devices());
    ASSERT_FALSE(recorder.waitFor(kDaemonDevicesEvent, [](const json& d) { return d[0]["devices"].size() == 1; }).is_null());
    ASSERT_TRUE(service.launchEmulator("Pixel_7", false));

    // The state event's second argument is the reason text, which must name the exit status.
    json ended = recorder.waitFor(kDaemonStateEvent, [](const json& s) { return s[0] == "ended"; });
    ASSERT_FALSE(ended.is_null());
    EXPECT_NE(ended[1].get<std::string>().find("exit status 4"), std::string::npos) << ended[1];
    ASSERT_TRUE(eventually([&] { return !recorder.lines().empty(); }));
    EXPECT_NE(recorder.lines()[0].find("The Flutter daemon ended (exit status 4)"), std::string::npos);
    // After the daemon ends, an event with an empty device list clears what it had announced.
    EXPECT_FALSE(recorder.waitFor(kDaemonDevicesEvent, [](const json& d) { return d[0]["devices"].empty(); }).is_null())
        << "a gone daemon's devices are not kept";

    // The next use starts a new daemon, which is asked for the devices again.
    auto again = service.devices();
    ASSERT_TRUE(again) << again.error().message;
    // Each start appends one entry with "argv", so two such entries mean exactly two runs.
    ASSERT_TRUE(eventually([&] {
        int starts = 0;
        for (auto& entry : recordedLines(record)) starts += entry.contains("argv") ? 1 : 0;
        return starts == 2;
    }));
    // Five commands: enable, getEmulators and launch from the first daemon, then enable and
    // getEmulators from the second, which is why index 3 is device.enable.
    ASSERT_TRUE(eventually([&] { return received().size() == 5; }));
    EXPECT_EQ(received()[3]["method"], "device.enable");
}

}  // namespace
}  // namespace ketril::testing
