#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <memory>

#include "debug/debug_sessions.hpp"
#include "platform/process.hpp"
#include "tests/debug/debug_fixture.hpp"

namespace ketril::testing {
namespace {

using nlohmann::json;

// Found in the source tree through the KETRIL_SOURCE_DIR macro, so the tests do not depend on the
// working directory.
std::string lspStandIn() {
    return std::string(KETRIL_SOURCE_DIR) + "/tests/support/lsp_stand_in.py";
}

class DebugSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (onWindows()) GTEST_SKIP() << "the adapters run through python3 and POSIX scripts";
        std::filesystem::create_directories(project());
        // options.dataFolder points here, so the settings.json that useAdapter writes is the file
        // the service reads.
        std::filesystem::create_directories(dataFolder());
    }
    // Ends the service and its adapter processes while the recorder its callbacks write into and
    // the temporary folder are still alive.
    void TearDown() override { sessions.reset(); }

    std::filesystem::path project() const { return folder.path() / "project"; }
    std::filesystem::path dataFolder() const { return folder.path() / "config" / "KetrilBuilder"; }

    DebugSessions& start(std::string searchPath = {}) {
        DebugSessionsOptions options;
        options.dataFolder = dataFolder().string();
        options.emit = recorder.emitter();
        options.terminalLine = recorder.liner();
        // The root is given as a callback and is read when needed, not copied once.
        options.root = [this] { return project().string(); };
        options.shellSearchPath = [searchPath] { return searchPath; };
        options.stopWait = std::chrono::milliseconds(3000);
        sessions = std::make_unique<DebugSessions>(std::move(options));
        return *sessions;
    }

    void useAdapter(const std::string& language, const json& entry) {
        // Replaces the whole settings file with a single entry, e.g. {"debugAdapters": {"python":
        // {...}}}, written with two-space indentation.
        writeDebugFile(dataFolder() / "settings.json", json{{"debugAdapters", {{language, entry}}}}.dump(2));
    }

    json waitForState(const std::string& session, const std::string& state) {
        // State event data is an array of the session id, then the state; a crash adds a message
        // as element 2, which the crash tests read.
        return recorder.waitFor(kDebugSessionStateEvent,
                                [&](const json& s) { return s[0] == session && s[1] == state; });
    }

    // Whether the state has been told already, without waiting.
    bool hasState(const std::string& session, const std::string& state) {
        // Looks once, without polling, so a state not yet emitted counts as absent; this lets a
        // test assert that something has not happened.
        for (auto& event : recorder.events())
            if (event.name == kDebugSessionStateEvent && event.data[0] == session && event.data[1] == state) return true;
        return false;
    }

    TempFolder folder;
    EventRecorder recorder;
    std::unique_ptr<DebugSessions> sessions;
};

// A client of the protocol over the service, as the page is: requests with their own
// sequence numbers, answers and events read from the relayed messages.
class DapClient {
public:
    // Holds references only, so the service and recorder must outlive the client.
    DapClient(DebugSessions& sessions, EventRecorder& recorder, std::string session)
        : m_sessions(sessions), m_recorder(recorder), m_session(std::move(session)) {}

    // Sends a request; its sequence number.
    int send(const std::string& command, const json& arguments = json::object()) {
        // Numbers start at 1 and rise per client, so a response's request_seq tells which send it
        // answers.
        int seq = ++m_seq;
        json request = {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
        auto sent = m_sessions.send(m_session, request.dump());
        // A refused send fails the test but still returns its number, so a later response() simply
        // times out with null.
        EXPECT_TRUE(sent) << command << ": " << (sent ? "" : sent.error().message);
        return seq;
    }
    json response(int seq) {
        // Pairing by request_seq copes with answers that arrive late, such as the launch answer
        // that only comes after configurationDone.
        return message([&](const json& m) { return m.value("type", "") == "response" && m.value("request_seq", 0) == seq; });
    }
    json request(const std::string& command, const json& arguments = json::object()) {
        json answer = response(send(command, arguments));
        // Demands success. A request expected to fail goes through response(send(...)) instead, as
        // the 1 / 0 evaluate does.
        EXPECT_EQ(answer.value("success", false), true) << command << ": " << answer.dump();
        return answer;
    }
    // The next event `name` after those already taken.
    json event(const std::string& name) {
        // taken persists per event name across calls, so repeated calls for "stopped" are meant to
        // move on to later stops.
        std::size_t& taken = m_eventsTaken[name];
        std::size_t seen = 0;
        json found = message([&](const json& m) {
            if (m.value("type", "") != "event" || m.value("event", "") != name) return false;
            return seen++ == taken;
        });
        // A timed-out wait returns null and leaves the count as it was.
        if (!found.is_null()) ++taken;
        return found;
    }

private:
    // Polls the recorder for up to 30 seconds and returns null on timeout. Each scan starts again
    // from the first relayed message, keeping only this session's messages (data[0]) and parsing
    // their text (data[1]).
    json message(const std::function<bool(const json&)>& match) {
        json found;
        eventually([&] {
            for (auto& event : m_recorder.events()) {
                if (event.name != kDebugAdapterMessageEvent || event.data[0] != m_session) continue;
                json body = json::parse(event.data[1].get<std::string>(), nullptr, false);
                if (match(body)) {
                    found = body;
                    return true;
                }
            }
            return false;
        }, 30s);
        return found;
    }

    DebugSessions& m_sessions;
    EventRecorder& m_recorder;
    std::string m_session;
    int m_seq = 0;
    // Per event name, how many events event() has already handed out.
    std::map<std::string, std::size_t> m_eventsTaken;
};

// The python that runs debugpy here, or empty text.
std::string pythonWithDebugpy() {
    // Tries python3 from the search path, then the system path, and returns the first one that can
    // import debugpy.
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (platform::runAndCapture({python, "-c", "import debugpy"})) return python;
    return {};
}

TEST_F(DebugSessionsTest, DebugpyStopsAtABreakpointShowsStackAndVariablesStepsAndRunsToItsExitCode) {
    const std::string python = pythonWithDebugpy();
    // The test skips when no interpreter with debugpy is found, rather than failing.
    if (python.empty()) GTEST_SKIP() << "debugpy is not installed (Debian package python3-debugpy)";
    writeDebugFile(project() / "main.py",
                   "def add(a, b):\n"                  // 1
                   "    total = a + b\n"               // 2
                   "    return total\n"                // 3
                   "\n"                                // 4
                   "def main():\n"                     // 5
                   "    items = list(range(2000))\n"   // 6
                   "    name = 'ketril'\n"             // 7
                   "    result = add(2, 3)\n"          // 8
                   "    print('result', result)\n"     // 9
                   "    return len(items)\n"           // 10
                   "\n"
                   "main()\n"
                   "raise SystemExit(7)\n");
    // The launch program uses ${workspaceFolder}, which the service expands. The started answer
    // below shows program as root + "/main.py", and cwd and noDebug are added even though the
    // settings name neither.
    useAdapter("python", {{"command", {python, "-m", "debugpy.adapter"}},
                          {"fileExtensions", {".py"}},
                          {"launch", {{"program", "${workspaceFolder}/main.py"}, {"console", "internalConsole"}}}});
    DebugSessions& service = start();
    // On success, the answer holds the new session id and the launch arguments filled in by the
    // service, which the client then sends itself.
    auto started = service.start("python", "debug");
    ASSERT_TRUE(started) << started.error().message;
    const std::string session = (*started)["session"];
    const std::string root = project().string();
    EXPECT_EQ((*started)["language"], "python");
    EXPECT_EQ((*started)["rootPath"], root);
    EXPECT_EQ((*started)["adapterID"], "python");
    EXPECT_EQ((*started)["launch"]["program"], root + "/main.py");
    EXPECT_EQ((*started)["launch"]["cwd"], root);
    EXPECT_EQ((*started)["launch"]["noDebug"], false);
    // The running state comes before any protocol message has been exchanged.
    EXPECT_FALSE(waitForState(session, "running").is_null());

    DapClient client(service, recorder, session);
    // initialize comes first; paging support is asked for so that the long list below can be
    // requested in pages.
    json initialized = client.request("initialize", {{"clientID", "ketril"}, {"adapterID", "python"},
                                                     {"linesStartAt1", true}, {"columnsStartAt1", true},
                                                     {"pathFormat", "path"}, {"supportsVariablePaging", true}});
    EXPECT_EQ(initialized["body"].value("supportsConfigurationDoneRequest", false), true);
    // The launch is answered only after configurationDone: its answer is collected later.
    int launch = client.send("launch", (*started)["launch"]);
    ASSERT_FALSE(client.event("initialized").is_null());
    json breakpoints = client.request("setBreakpoints", {{"source", {{"path", root + "/main.py"}}},
                                                         {"breakpoints", {{{"line", 8}}}}});
    ASSERT_EQ(breakpoints["body"]["breakpoints"].size(), 1u);
    EXPECT_EQ(breakpoints["body"]["breakpoints"][0]["verified"], true);
    EXPECT_EQ(breakpoints["body"]["breakpoints"][0]["line"], 8);
    client.request("configurationDone");
    EXPECT_EQ(client.response(launch).value("success", false), true);

    json stopped = client.event("stopped");
    ASSERT_FALSE(stopped.is_null());
    EXPECT_EQ(stopped["body"]["reason"], "breakpoint");
    // Every later stack and step request uses the thread that stopped.
    const int thread = stopped["body"]["threadId"];
    // Asks for up to 20 frames and keeps the first, the innermost one.
    auto topFrame = [&] {
        json stack = client.request("stackTrace", {{"threadId", thread}, {"startFrame", 0}, {"levels", 20}});
        return stack["body"]["stackFrames"][0];
    };
    json frame = topFrame();
    EXPECT_EQ(frame["name"], "main");
    EXPECT_EQ(frame["line"], 8);
    EXPECT_EQ(frame["source"]["path"], root + "/main.py");

    json scopes = client.request("scopes", {{"frameId", frame["id"]}});
    ASSERT_FALSE(scopes["body"]["scopes"].empty());
    EXPECT_EQ(scopes["body"]["scopes"][0]["name"], "Locals");
    json locals = client.request("variables", {{"variablesReference", scopes["body"]["scopes"][0]["variablesReference"]}});
    json items;
    for (const auto& variable : locals["body"]["variables"]) {
        if (variable["name"] == "name") {
            EXPECT_EQ(variable["value"], "'ketril'");
        }
        if (variable["name"] == "items") items = variable;
    }
    ASSERT_TRUE(items.is_object()) << locals.dump();
    // A reference above zero means the list can be expanded into children.
    ASSERT_GT(items["variablesReference"].get<int>(), 0);
    // A page of the long list, asked for with start and count. This adapter does not page
    // by them: it answers with its own bounded first part and the list's length, never the
    // whole list; a later part is reached through a slice.
    json page = client.request("variables", {{"variablesReference", items["variablesReference"]},
                                             {"filter", "indexed"}, {"start", 1500}, {"count", 20}});
    const json& children = page["body"]["variables"];
    // 400 is a loose bound far below 2000 that tells a bounded first part from the whole list.
    EXPECT_LT(children.size(), 400u) << "the whole list was loaded";
    bool sawLength = false;
    // The list's length comes as a child named len() whose value is the text "2000".
    for (const auto& child : children) sawLength |= child["name"] == "len()" && child["value"] == "2000";
    EXPECT_TRUE(sawLength) << children.back().dump();
    // Evaluating a slice yields a fresh expandable value whose children start at the element 1500;
    // this is how a later part of the list is reached.
    json slice = client.request("evaluate", {{"expression", "items[1500:1520]"}, {"frameId", frame["id"]},
                                             {"context", "watch"}});
    ASSERT_GT(slice["body"].value("variablesReference", 0), 0) << slice.dump();
    json later = client.request("variables", {{"variablesReference", slice["body"]["variablesReference"]}});
    bool sawPageStart = false;
    for (const auto& child : later["body"]["variables"]) sawPageStart |= child["value"] == "1500";
    EXPECT_TRUE(sawPageStart) << later.dump().substr(0, 400);

    json evaluated = client.request("evaluate", {{"expression", "len(items) * 2"}, {"frameId", frame["id"]},
                                                 {"context", "repl"}});
    // len(items) is 2000, so the result is the text "4000".
    EXPECT_EQ(evaluated["body"]["result"], "4000");
    // A failure is expected, so the answer is taken directly instead of through request(), which
    // would demand success.
    json thrown = client.response(client.send("evaluate", {{"expression", "1 / 0"}, {"frameId", frame["id"]},
                                                           {"context", "repl"}}));
    EXPECT_EQ(thrown.value("success", true), false);
    EXPECT_NE(thrown.dump().find("ZeroDivisionError"), std::string::npos) << thrown.dump();

    // Into add, over its first line, out again to main.
    client.request("stepIn", {{"threadId", thread}});
    ASSERT_EQ(client.event("stopped")["body"]["reason"], "step");
    frame = topFrame();
    EXPECT_EQ(frame["name"], "add");
    EXPECT_EQ(frame["line"], 2);
    client.request("next", {{"threadId", thread}});
    ASSERT_FALSE(client.event("stopped").is_null());
    EXPECT_EQ(topFrame()["line"], 3);
    client.request("stepOut", {{"threadId", thread}});
    ASSERT_FALSE(client.event("stopped").is_null());
    EXPECT_EQ(topFrame()["name"], "main");

    // After main() returns, raise SystemExit(7) ends the script, hence exit code 7.
    client.request("continue", {{"threadId", thread}});
    json exited = client.event("exited");
    ASSERT_FALSE(exited.is_null());
    EXPECT_EQ(exited["body"]["exitCode"], 7);
    ASSERT_FALSE(client.event("terminated").is_null());
    client.request("disconnect", {{"terminateDebuggee", true}});

    // The adapter stays alive after disconnect until its input ends: the session is
    // still there, and stopping it closes the input and ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(hasState(session, "ended")) << "the adapter ended before its input was closed";
    // stopSession succeeds once, ending the session cleanly; after that, both send and a second
    // stop are refused.
    ASSERT_TRUE(service.stopSession(session));
    json ended = waitForState(session, "ended");
    ASSERT_FALSE(ended.is_null());
    EXPECT_FALSE(hasState(session, "crashed"));
    EXPECT_FALSE(service.send(session, "{}")) << "a stopped session takes no more messages";
    EXPECT_FALSE(service.stopSession(session));
}

TEST_F(DebugSessionsTest, FlutterRunsTheProjectsMainOnTheChosenDeviceInEachMode) {
    const std::filesystem::path bin = folder.path() / "bin";
    const std::filesystem::path record = folder.path() / "adapter.jsonl";
    writeStandInProgram(bin, "flutter", lspStandIn(), {"--record", record.string()});
    // bin becomes the service's shell search path, so this flutter is the one it finds.
    DebugSessions& service = start(bin.string());
    const std::string root = project().string();

    struct Case {
        std::string device;
        std::string mode;
        json toolArgs;
        bool noDebug;
    };
    // The mode and device shape toolArgs. A device adds "-d" and its name, profile and release add
    // their flags, and debug adds none. With no device and noDebug mode, toolArgs is empty and
    // noDebug is true. For example, linux in release mode gives ["-d", "linux", "--release"].
    const Case cases[] = {
        {"emulator-5554", "debug", {"-d", "emulator-5554"}, false},
        {"linux", "profile", {"-d", "linux", "--profile"}, false},
        {"linux", "release", {"-d", "linux", "--release"}, false},
        {"", "noDebug", json::array(), true},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        // The device is set on the service and applies to the starts that follow it.
        service.setDevice(c.device);
        auto started = service.start("dart", c.mode);
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ((*started)["adapterID"], "dart");
        // No settings file is written here, so these launch arguments come from the built-in dart
        // entry.
        EXPECT_EQ((*started)["launch"], json({{"program", "lib/main.dart"}, {"cwd", root}, {"toolArgs", c.toolArgs},
                                              {"noDebug", c.noDebug}}))
            << c.mode;
        ids.push_back((*started)["session"]);
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "each session has its own id";
    // An unknown mode or a language with no adapter is refused at start, before any process runs.
    auto unknown = service.start("dart", "fast");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("unknown run mode"), std::string::npos);
    auto missing = service.start("cobol", "debug");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("No debug adapter is set for \"cobol\""), std::string::npos);

    // The adapter is the tool's own, run in the project folder.
    ASSERT_TRUE(eventually([&] { return recordedLines(record).size() >= 4; }));
    for (auto& entry : recordedLines(record)) {
        if (!entry.contains("argv")) continue;
        // The service runs flutter with the single argument debug_adapter; the --record pair
        // belongs to the wrapper script.
        EXPECT_EQ(entry["argv"], json({"debug_adapter"}));
        EXPECT_EQ(entry["cwd"], root);
    }
    // A change of project ends every session.
    service.projectChanged(folder.path().string());
    for (const auto& id : ids) EXPECT_FALSE(waitForState(id, "ended").is_null()) << id;
}

TEST_F(DebugSessionsTest, TheFileToDebugFillsInTheLaunchArgumentsOnlyWhenInsideTheProjectOrAnAbsoluteFile) {
    const std::string root = project().string();
    writeDebugFile(project() / "main.py", "print(1)\n");
    writeDebugFile(project() / "a${workspaceFolder}.py", "print(2)\n");
    writeDebugFile(folder.path() / "elsewhere.py", "print(3)\n");
    std::filesystem::create_directories(project() / "lib");
    // program is ${file}. In args, ${workspaceFolder} is expanded, while the unknown ${unknown}
    // and the unclosed ${file stay as written. Keys are never expanded, as the last entry shows.
    useAdapter("python", {{"command", {"python3", lspStandIn()}},
                          {"fileExtensions", {".py", ".pyw"}},
                          {"launch", {{"program", "${file}"},
                                      {"args", {"${workspaceFolder}/data", "${unknown}", "${file"}},
                                      {"${file}", "a key is left alone"}}}});
    DebugSessions& service = start();

    // The table lists each language with its extensions, dart before python, and settingsError is
    // null when the file is sound.
    json table = service.table();
    EXPECT_EQ(table["settingsError"], nullptr);
    EXPECT_EQ(table["debugAdapters"], json::parse(R"([{"language": "dart", "fileExtensions": [".dart"]},
                                                     {"language": "python", "fileExtensions": [".py", ".pyw"]}])"));

    struct Case {
        std::string file;
        std::string program;  // empty: refused
        std::string problem;
    };
    const std::string outside = (folder.path() / "elsewhere.py").string();
    // Relative names resolve against the project root, and ".." is normalised first:
    // lib/../main.py becomes root/main.py. An absolute file outside the project is accepted, but a
    // relative name that leaves the project is refused. A missing file, a folder or an empty name
    // is refused with its own message.
    const Case cases[] = {
        {"main.py", root + "/main.py", ""},
        {root + "/main.py", root + "/main.py", ""},
        {root + "/lib/../main.py", root + "/main.py", ""},
        // What the file's name holds is not read again as a variable.
        {"a${workspaceFolder}.py", root + "/a${workspaceFolder}.py", ""},
        {outside, outside, ""},
        {"../elsewhere.py", "", "is outside the project"},
        {"lib/../../elsewhere.py", "", "is outside the project"},
        {root + "/missing.py", "", "does not exist or is not a file"},
        {"lib", "", "does not exist or is not a file"},
        {"", "", "open the file to debug in the editor first"},
    };
    // Each accepted session is stopped again so that sessions do not pile up across the cases.
    for (const auto& c : cases) {
        auto started = service.start("python", "debug", c.file);
        if (c.program.empty()) {
            ASSERT_FALSE(started) << c.file;
            EXPECT_NE(started.error().message.find(c.problem), std::string::npos) << c.file << ": " << started.error().message;
            continue;
        }
        ASSERT_TRUE(started) << c.file << ": " << started.error().message;
        EXPECT_EQ((*started)["launch"]["program"], c.program) << c.file;
        // The args are the same in every case, since ${workspaceFolder} depends on the root and
        // not on the file.
        EXPECT_EQ((*started)["launch"]["args"], json({root + "/data", "${unknown}", "${file"})) << c.file;
        EXPECT_EQ((*started)["launch"]["${file}"], "a key is left alone");
        ASSERT_TRUE(service.stopSession((*started)["session"].get<std::string>()));
    }
}

TEST_F(DebugSessionsTest, AnAdapterThatWritesGarbageIsEndedWithAClearState) {
    writeDebugFile(folder.path() / "garbage.json",
                   json{{"start", {{{"raw", "Content-Length: many\r\n\r\n{}"}}, {{"sleep", 30}}}}}.dump());
    useAdapter("python", {{"command", {"python3", lspStandIn(), "--script", (folder.path() / "garbage.json").string()}}});
    DebugSessions& service = start(folder.path().string());
    auto started = service.start("python", "debug");
    ASSERT_TRUE(started) << started.error().message;
    const std::string session = (*started)["session"];
    // Not the thirty seconds the adapter would sleep: it is ended as soon as it broke the protocol.
    json crashed = waitForState(session, "crashed");
    ASSERT_FALSE(crashed.is_null());
    // Element 2 of the state data carries the reason for the crash.
    EXPECT_NE(crashed[2].get<std::string>().find("broke the protocol"), std::string::npos) << crashed[2];
    EXPECT_FALSE(service.send(session, "{}"));
}

TEST_F(DebugSessionsTest, AnAdapterThatCrashesEndsItsSessionWithAClearStateAndOneThatIsMissingIsUnavailable) {
    // The settings name crash.json before it exists; this works because the script is only read
    // when start() runs the adapter below.
    useAdapter("python", {{"command", {"python3", lspStandIn(), "--script", (folder.path() / "crash.json").string()}}});
    writeDebugFile(folder.path() / "crash.json",
                   json{{"start", {{{"stderr", "adapter: cannot go on\n"}}, {{"sleep", 0.2}}, {{"exit", 3}}}}}.dump());
    DebugSessions& service = start(folder.path().string());
    auto started = service.start("python", "debug");
    ASSERT_TRUE(started) << started.error().message;
    const std::string session = (*started)["session"];
    json crashed = waitForState(session, "crashed");
    ASSERT_FALSE(crashed.is_null());
    EXPECT_NE(crashed[2].get<std::string>().find("ended unexpectedly (exit status 3)"), std::string::npos) << crashed[2];
    ASSERT_TRUE(eventually([&] { return !recorder.lines().empty(); }));
    // The crash is also reported as a terminal line, prefixed "[debug]".
    EXPECT_EQ(recorder.lines()[0].rfind("[debug] The python debug adapter ended unexpectedly", 0), 0u);
    EXPECT_FALSE(service.send(session, "{}"));
    // logPath gives a log file per language, which exists once the adapter has run.
    auto log = std::filesystem::path(service.logPath("python"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(log); }));

    // The missing-flutter case can only be checked where this machine's own search path has no
    // flutter.
    if (!platform::findOnSearchPath("flutter").empty()) GTEST_SKIP() << "a real flutter is on this machine's search path";
    auto missing = service.start("dart", "debug");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("flutter is not on the search path"), std::string::npos)
        << missing.error().message;
    // Starting no session at all still emits an unavailable state, with an empty session id.
    EXPECT_FALSE(recorder.waitFor(kDebugSessionStateEvent, [](const json& s) {
        return s[0] == "" && s[1] == "unavailable";
    }).is_null());
}

}  // namespace
}  // namespace ketril::testing
