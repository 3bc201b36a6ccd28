/*
 * Tests runDownloadTask end to end against a real HTTP server on the loopback address. The task's
 * outcome is read from the terminal lines and events a PageRecorder captures, and from the files
 * left in a temporary Downloads folder. ToolServer serves fixed bytes, redirects, errors, a
 * transfer that stops halfway until openGate, a versioned file that honours ranges only while
 * If-Range matches and can drop the connection after a set byte count, and a body announced far
 * beyond any disk. Some tests go through App, buildCatalogue and Dispatcher instead, with HOME
 * moved so that the default Downloads folder is the test's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "bridge/bridge.hpp"
#include "installer/download_task.hpp"
#include "platform/sha256.hpp"
#include "shell/toolchain.hpp"
#include "tests/installer/archive_fixture.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using testing::onWindows;
using testing::PageRecorder;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Bytes cycle through 'a' to 'z' in steps of 7 (a, h, o, v, c, ...), repeating every 26 bytes.
std::string patternedBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    return bytes;
}

// A real HTTP server on 127.0.0.1 with the answers the download task meets in the field.
class ToolServer {
public:
    ToolServer() {
        // This runs before routing for every request, including requests for unknown paths, and
        // counts it. Returning Unhandled lets normal routing go on.
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(blob, "application/octet-stream");
        });
        m_server.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            // A chunked body carries no Content-Length, so the task has no total to show progress
            // against.
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                sink.write(blob.data(), blob.size());
                sink.done();
                return true;
            });
        });
        // A body that is present but zero bytes long.
        m_server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Not Found</html>", "text/html");
        });
        // /hop/N redirects to /hop/N-1, and /hop/0 redirects to /blob. So /hop/N takes N+1
        // redirects: /hop/9 takes ten and /hop/10 takes eleven.
        m_server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int left = std::stoi(req.matches[1]);
            res.set_redirect(left == 0 ? "/blob" : "/hop/" + std::to_string(left - 1));
        });
        m_server.Get(R"(/file/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // operator[] gives an empty body for a name never served, and inserts that name into
            // m_files.
            res.set_content(m_files[req.matches[1]], "application/octet-stream");
        });
        // Sends the first half of `blob`, then waits until the test opens the gate.
        m_server.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
            // The full length is announced up front, so the client expects more than the first
            // half and keeps waiting.
            res.set_content_provider(blob.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         size_t half = blob.size() / 2;
                                         // The provider is called with the offset reached so far.
                                         // The first call writes the first half, so every later
                                         // call starts at half and waits at the gate.
                                         if (offset < half) return sink.write(blob.data(), half);
                                         std::unique_lock lock(m_mutex);
                                         // It waits at most 20 s for openGate. Returning false on
                                         // timeout ends the response, so a held transfer cannot
                                         // block the server for ever.
                                         if (!m_gate.wait_for(lock, 20s, [this] { return m_open; })) return false;
                                         return sink.write(blob.data() + half, blob.size() - half);
                                     });
        });
        // A file with an ETag that honours "Range: bytes=N-" only while If-Range still names
        // that ETag, as a careful server does; with `cutAfter` set it drops the connection
        // once that many bytes of the file have gone out.
        m_server.Get(R"(/versioned/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string body;
            size_t cut;
            {
                std::lock_guard lock(m_mutex);
                body = m_files[req.matches[1]];
                cut = m_cutAfter;
                m_ranges.push_back(req.get_header_value("Range"));
            }
            // The ETag is a hash of the current content, so serving different bytes under the same
            // name changes it and makes the If-Range check fail.
            std::string etag = "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
            res.set_header("ETag", etag);
            size_t from = 0;
            // The server library would cut the body to the range on its own, whatever
            // If-Range says; the range is taken off its hands and decided here.
            auto& ranges = const_cast<httplib::Request&>(req).ranges;
            // A range is honoured only when there is exactly one, If-Range equals the current
            // ETag, and the start lies inside the body; the reply is then 206 from that start to
            // the end. Example: with a 3145733-byte body, "bytes=1048579-" gives "bytes
            // 1048579-3145732/3145733".
            if (ranges.size() == 1 && req.get_header_value("If-Range") == etag && ranges[0].first >= 0 &&
                static_cast<size_t>(ranges[0].first) < body.size()) {
                from = static_cast<size_t>(ranges[0].first);
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                                    "/" + std::to_string(body.size()));
            }
            // Cleared so the library sends the body as built here and does not cut it a second
            // time.
            ranges.clear();
            auto rest = std::make_shared<std::string>(body.substr(from));
            // limit is how much of the rest may still go out before the cut. A full request with
            // cut 1048579 gets 1048579, a request starting at or past the cut gets 0, and SIZE_MAX
            // leaves it effectively unlimited.
            size_t limit = cut > from ? cut - from : 0;
            res.set_content_provider(rest->size(), "application/octet-stream",
                                     [rest, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Returning false drops the connection, which the client
                                         // sees as an interrupted transfer.
                                         if (offset >= limit) return false;
                                         return sink.write(rest->data() + offset, std::min(length, limit - offset));
                                     });
        });
        // Announces far more than any disk holds.
        m_server.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
            // 2^60 bytes are announced, which is the 1099511627776.0 MiB the space test expects.
            // Each call writes 64 KiB of blob.
            res.set_content_provider(size_t{1} << 60, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         return sink.write(blob.data(), 65536);
                                     });
        });
        // Binds a port the system picks, then listens on a thread of its own. The loop below waits
        // until the server runs, so the first request cannot arrive too early.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
    }

    ~ToolServer() {
        // The gate is opened first, so a handler waiting at /gate returns instead of holding the
        // server up for up to 20 s.
        openGate();
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void serve(const std::string& name, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(bytes);
    }

    // Drops each transfer of a versioned file after `bytes` of it (SIZE_MAX: never).
    void cutAfter(size_t bytes) {
        std::lock_guard lock(m_mutex);
        m_cutAfter = bytes;
    }

    // The Range header of each request for a versioned file, in order ("" for none).
    std::vector<std::string> ranges() {
        std::lock_guard lock(m_mutex);
        return m_ranges;
    }

    void openGate() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_gate.notify_all();
    }

    // 3 MiB plus 5 bytes, that is 3145733. Its half, 1572866 bytes, is the "1.5 MiB" the cancel
    // test reports.
    std::string blob = patternedBytes(3 * 1048576 + 5);
    // Atomic, because the pre-routing handler counts on server threads while tests read the value.
    std::atomic<int> requests{0};

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Guards m_files, m_cutAfter, m_ranges, m_open and the gate wait between server threads and
    // the test thread.
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_open = false;
    std::map<std::string, std::string> m_files;
    size_t m_cutAfter = SIZE_MAX;
    std::vector<std::string> m_ranges;
};

// A stand-in file manager first on the search path, recording the folders it is asked
// to show.
class RecordingFileManager {
public:
    // m_bin is declared before m_path, so the folder exists when the search path is built from it.
    // The folder goes first, ahead of the inherited PATH.
    RecordingFileManager() : m_path(m_bin.path().string() + testing::kSearchPathSeparator + std::getenv("PATH")) {
        fs::path script = m_bin.path() / "xdg-open";
        // The script appends its first argument to opened.log, one line per call.
        testing::writeWhole(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().string() + "'\n");
        // owner_all includes owner execute, which the script needs in order to be run by name.
        fs::permissions(script, fs::perms::owner_all);
    }
    fs::path log() const { return m_bin.path() / "opened.log"; }

private:
    testing::TempFolder m_bin;
    testing::SearchPathOverride m_path;
};

class DownloadTaskTest : public ::testing::Test {
protected:
    DownloadTaskTest() { fs::create_directories(downloads); }

    // stall becomes the settings' second field. The stall test shortens it to 1 s, so a transfer
    // held at the gate soon ends as interrupted.
    void download(const std::string& url, const std::string& fileName, std::chrono::seconds stall = 60s) {
        runDownloadTask(page.ctx, url, fileName, DownloadSettings{downloads, stall});
    }

    Lines progressLines() {
        Lines lines;
        for (const auto& line : page.terminalEvents())
            if (line.starts_with(">> [DOWNLOADING] ")) lines.push_back(line);
        return lines;
    }

    // server is declared first, so it is destroyed last, after the recorder and the home folder.
    ToolServer server;
    PageRecorder page;
    testing::TempFolder home;
    // downloads is built from home, which is declared just before it.
    fs::path downloads = home.path() / "Downloads";
};

TEST_F(DownloadTaskTest, ClearsStreamsWithProgressAndKeepsAnInstallerUnlaunched) {
    download(server.url("/blob"), "tool.bin");
    auto items = page.items();
    ASSERT_FALSE(items.empty());
    // The first item is a terminal_clear event with argument true, sent before any line.
    EXPECT_EQ(items.front(), nlohmann::json::parse(R"({"k":"e","n":"terminal_clear","d":[true]})"));

    Lines lines = page.terminalEvents();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), ">> [START] Downloading tool.bin\n");
    // Counting from the end: the final progress line, success, the missing-checksum warning, then
    // the refusal to launch. So lines.size()-4 is the 100.00% line.
    EXPECT_EQ(lines[lines.size() - 4], ">> [DOWNLOADING] tool.bin: 100.00%\n");
    EXPECT_EQ(lines[lines.size() - 3], ">> [SUCCESS] Download Finished: tool.bin\n");
    EXPECT_EQ(lines[lines.size() - 2], ">> [WARNING] tool.bin was not verified: its publisher gives no checksum for it.\n");
    if (onWindows()) {
        // Windows asks WinVerifyTrust, which finds no signature on these bytes (and can
        // read them: the download's claim leaves the content readable).
        EXPECT_EQ(lines.back(),
                  ">> [ERROR] tool.bin was kept in the Downloads folder and not launched: the file carries no signature.\n");
    } else {
        EXPECT_EQ(lines.back(),
                  ">> [ERROR] tool.bin was kept in the Downloads folder and not launched: this system cannot verify the "
                  "publisher of an installer.\n");
    }
    // Between start and end only progress lines, the final one exactly once.
    Lines progress = progressLines();
    // Every line except start, success, warning and error is a progress line, hence size minus
    // four.
    EXPECT_EQ(progress.size(), lines.size() - 4);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), ">> [DOWNLOADING] tool.bin: 100.00%\n"), 1);
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);
}

TEST_F(DownloadTaskTest, ABodyWithoutAnnouncedLengthShowsNoProgress) {
    const std::pair<const char*, std::string> cases[] = {{"/chunked", server.blob}, {"/empty", ""}};
    for (const auto& [path, body] : cases) {
        PageRecorder quiet;
        runDownloadTask(quiet.ctx, server.url(path), "tool.bin", DownloadSettings{downloads});
        Lines lines = quiet.terminalEvents();
        // Exactly four lines: start, success, the warning and the launch error. There is no
        // DOWNLOADING line, because no length was announced.
        ASSERT_EQ(lines.size(), 4u) << path;
        EXPECT_EQ(lines[1], ">> [SUCCESS] Download Finished: tool.bin\n") << path;
        EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), body) << path;
    }
}

TEST_F(DownloadTaskTest, FollowsRedirectsUpToTen) {
    download(server.url("/hop/9"), "tool.bin");  // ten redirects in all
    // 0ms: the line must already be there, since the download ran to the end on this thread.
    EXPECT_TRUE(page.waitForTerminal(">> [SUCCESS] Download Finished: tool.bin\n", 0ms));
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);
}

TEST_F(DownloadTaskTest, ARequestThatFailsLeavesNothingBehind) {
    testing::writeWhole(downloads / "old.bin", "an earlier download");
    const std::pair<const char*, std::string> cases[] = {
        {"an error status", server.url("/missing")},
        {"a refused connection", "http://127.0.0.1:1/tool.bin"},
        {"eleven redirects", server.url("/hop/10")},
        {"an address that is not a web address", "file:///etc/hostname"},
        {"no address", ""},
    };
    for (const auto& [what, url] : cases) {
        // Each failure is tried for a new name and for old.bin, which already exists. The earlier
        // file must be neither replaced nor given a .part beside it.
        for (const char* name : {"tool.bin", "old.bin"}) {
            PageRecorder failing;
            runDownloadTask(failing.ctx, url, name, DownloadSettings{downloads});
            // Every kind of failure, including an address of the wrong scheme or an empty one,
            // gives the same single error line.
            EXPECT_EQ(failing.terminalEvents(),
                      (Lines{">> [START] Downloading " + std::string(name) + "\n", ">> [ERROR] Connection failed!\n"}))
                << what;
        }
        EXPECT_FALSE(fs::exists(downloads / "tool.bin")) << what;
        EXPECT_FALSE(fs::exists(downloads / "tool.bin.part")) << what;
        EXPECT_FALSE(fs::exists(downloads / "old.bin.part")) << what;
        EXPECT_EQ(testing::readWhole(downloads / "old.bin"), "an earlier download") << what;
    }
}

TEST_F(DownloadTaskTest, AMissingDownloadsFolderIsNotCreated) {
    fs::remove_all(downloads);
    download(server.url("/blob"), "tool.bin");
    // The task needs an existing folder and creates none of its own.
    EXPECT_EQ(page.terminalEvents(), (Lines{">> [START] Downloading tool.bin\n", ">> [ERROR] File creation failed!\n"}));
    EXPECT_FALSE(fs::exists(downloads));
}

TEST_F(DownloadTaskTest, AStalledTransferEndsAsInterruptedAndKeepsThePartialFile) {
    // With a 1 s stall against /gate, the first half arrives and then nothing more. The half is
    // kept in tool.bin.part, and no final file is made.
    download(server.url("/gate"), "tool.bin", 1s);
    Lines lines = page.terminalEvents();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ">> [ERROR] Download interrupted!\n");
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin.part"), server.blob.substr(0, server.blob.size() / 2));
    EXPECT_FALSE(fs::exists(downloads / "tool.bin"));
}

TEST_F(DownloadTaskTest, AFailingDiskWriteEndsAsInterrupted) {
    if (onWindows()) GTEST_SKIP() << "Windows has no device that fails every write, as /dev/full does";
    // Every write to this device fails as on a full disk.
    fs::create_symlink("/dev/full", downloads / "tool.bin.part");
    download(server.url("/blob"), "tool.bin");
    Lines lines = page.terminalEvents();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ">> [ERROR] Download interrupted!\n");
    // No SUCCESS line anywhere: a failed write must not be reported as a finished download.
    EXPECT_EQ(page.terminalText().find(">> [SUCCESS]"), std::string::npos);
}

TEST_F(DownloadTaskTest, RefusesFileNamesThatAreNotPlainNames) {
    // Empty, ".", "..", parent and absolute paths, either separator, and a 13-byte name with an
    // embedded NUL ("tool.bin", NUL, ".zip") are all refused.
    const std::string names[] = {"", ".", "..", "../escape.bin", "/tmp/escape.bin", "sub/tool.bin", "sub\\tool.bin",
                                 std::string("tool.bin\0.zip", 13)};
    for (const auto& name : names) {
        PageRecorder refused;
        runDownloadTask(refused.ctx, server.url("/blob"), name, DownloadSettings{downloads});
        Lines lines = refused.terminalEvents();
        // Only the start line and the refusal appear.
        ASSERT_EQ(lines.size(), 2u) << name;
        EXPECT_TRUE(lines[1].starts_with(">> [ERROR] Refused file name \"")) << lines[1];
    }
    // The refusal comes before any request reaches the server, and nothing is written anywhere.
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_FALSE(fs::exists(home.path() / "escape.bin"));
}

TEST_F(DownloadTaskTest, ASecondDownloadOfAFileStillDownloadingIsRefused) {
    // The first download runs on its own thread and stops at the gate after half the file.
    std::thread first([&] { download(server.url("/gate"), "tool.bin"); });
    // Waits until the half is on disk, so the first task is surely inside its transfer when the
    // second one starts.
    ASSERT_TRUE(testing::eventually([&] {
        std::error_code ignored;
        return fs::file_size(downloads / "tool.bin.part", ignored) == server.blob.size() / 2;
    }));
    PageRecorder second;
    runDownloadTask(second.ctx, server.url("/blob"), "tool.bin", DownloadSettings{downloads});
    EXPECT_EQ(second.terminalEvents(),
              (Lines{">> [START] Downloading tool.bin\n",
                     ">> [ERROR] tool.bin is already being downloaded; wait until that download has ended.\n"}));
    // Read before the gate opens, so only the first task's request can have reached the server.
    int requestsWhileBusy = server.requests;

    server.openGate();
    first.join();
    // The first task writes its lines to the fixture's page, and it has ended once join returns.
    EXPECT_TRUE(page.waitForTerminal(">> [SUCCESS] Download Finished: tool.bin\n", 0ms));
    EXPECT_EQ(requestsWhileBusy, 1);
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);

    // Once the first task has ended the name is free again.
    PageRecorder third;
    // A third task under the same name succeeds, so the name is released when a task ends.
    runDownloadTask(third.ctx, server.url("/chunked"), "tool.bin", DownloadSettings{downloads});
    EXPECT_NE(third.terminalText().find(">> [SUCCESS] Download Finished: tool.bin\n"), std::string::npos);
}

TEST_F(DownloadTaskTest, UnpacksArchivesBesideThemselvesAndShowsTheFolder) {
    if (onWindows()) GTEST_SKIP() << "the stand-in file manager is xdg-open, and Windows unpacks no tarballs";
    // Puts the logging xdg-open first on PATH for this test only.
    RecordingFileManager fileManager;
    fs::path made = home.path() / "made";
    // The same scratch file is rewritten for each archive and read into the server before the next
    // one overwrites it.
    testing::writeArchive(made, testing::ArchiveFormat::Zip, {testing::fileItem("flutter/bin/flutter", "zip!", 0755)});
    server.serve("win.zip", testing::readWhole(made));
    testing::writeArchive(made, testing::ArchiveFormat::TarGzip, {testing::fileItem("jdk/release", "tar!")});
    server.serve("jdk.tar.gz", testing::readWhole(made));
    testing::writeArchive(made, testing::ArchiveFormat::Zip, {testing::fileItem("../escaped.txt", "x")});
    server.serve("slip.zip", testing::readWhole(made));
    // An HTML page under a .zip name, so only the reader can reject it.
    server.serve("page.zip", "<html>Sign in to continue</html>");

    struct Case {
        const char* served;
        const char* fileName;
        const char* outcome;
        const char* folder;
    };
    // fileName decides the kind and the folder: flutter_win.ZIP unpacks to flutter_win and
    // jdk_linux.tar.gz to jdk_linux, both beside the download.
    const Case cases[] = {
        {"win.zip", "flutter_win.ZIP", ">> [FINISHED] Extracted to folder.\n", "flutter_win"},
        {"jdk.tar.gz", "jdk_linux.tar.gz", ">> [FINISHED] Extracted to folder.\n", "jdk_linux"},
        // A failure keeps its line and gives the reason on a line of its own.
        {"slip.zip", "slip.zip",
         ">> [ERROR] Extraction failed!\nrefused archive entry outside the target folder: ../escaped.txt\n", nullptr},
        {"page.zip", "page.zip", ">> [ERROR] Extraction failed!\nUnrecognized archive format\n", nullptr},
    };
    for (const auto& c : cases) {
        PageRecorder unpacking;
        runDownloadTask(unpacking.ctx, server.url(std::string("/file/") + c.served), c.fileName, DownloadSettings{downloads});
        std::string name = c.fileName;
        // The whole terminal text is compared, so no extra line may appear. An archive is unpacked
        // instead of being reported as not launched.
        EXPECT_EQ(unpacking.terminalText(), ">> [START] Downloading " + name + "\n" +
                                                ">> [DOWNLOADING] " + name + ": 100.00%\n" +
                                                ">> [SUCCESS] Download Finished: " + name + "\n" + ">> [WARNING] " +
                                                name + " was not verified: its publisher gives no checksum for it.\n" +
                                                ">> [EXTRACTING] Unzipping, please wait...\n" + c.outcome);
    }
    EXPECT_EQ(testing::readWhole(downloads / "flutter_win/flutter/bin/flutter"), "zip!");
    EXPECT_EQ(testing::readWhole(downloads / "jdk_linux/jdk/release"), "tar!");
    // The ../escaped.txt entry landed neither in Downloads nor one level above it.
    EXPECT_FALSE(fs::exists(downloads / "escaped.txt"));
    EXPECT_FALSE(fs::exists(home.path() / "escaped.txt"));
    // The file manager starts on its own, so the two folders may be logged in either order.
    auto openedFolders = [&] {
        std::vector<std::string> lines;
        std::istringstream log(testing::readWhole(fileManager.log()));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Only the two successful extractions open a folder; the failed ones add nothing to the log.
    std::vector<std::string> expected{(downloads / "flutter_win").string(), (downloads / "jdk_linux").string()};
    EXPECT_TRUE(testing::eventually([&] { return openedFolders() == expected; }))
        << testing::readWhole(fileManager.log());
}

// Points HOME at a folder of the test's own for the test's life.
class HomeOverride {
public:
    explicit HomeOverride(const fs::path& home)
        : m_home("HOME", home.string()), m_config("XDG_CONFIG_HOME", (home / ".config").string()) {}

private:
    testing::EnvironmentOverride m_home;
    testing::EnvironmentOverride m_config;
};

TEST_F(DownloadTaskTest, TheBridgeOperationResolvesAtOnceAndFillsTheHomeDownloadsFolder) {
    if (onWindows()) GTEST_SKIP() << "Windows names Downloads by its known folder, which HOME does not move";
    HomeOverride homeOverride(home.path());
    // With HOME moved, the default folder is HOME/Downloads, the same folder the fixture created.
    EXPECT_EQ(defaultDownloadsFolder(), downloads);
    App app;
    app.setCtx(page.ctx);
    Catalogue catalogue = buildCatalogue();
    ASSERT_NE(catalogue.find("DownloadAndRunTool"), nullptr);
    // Two parameters: the address and the file name.
    EXPECT_EQ(catalogue.find("DownloadAndRunTool")->parameterCount, 2u);
    Dispatcher dispatcher(app, catalogue, page.queue);
    // The reply is awaited below while /gate still holds the transfer, so the operation must
    // answer without waiting for the download.
    dispatcher.receive(nlohmann::json{{"id", 7}, {"op", "DownloadAndRunTool"}, {"args", {server.url("/gate"), "tool.bin"}}}.dump());

    // The call resolves with no value while the transfer still waits at the gate.
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& item : page.items())
            if (item["k"] == "r") return item == nlohmann::json::parse(R"({"k":"r","id":7,"ok":true})");
        return false;
    }));
    // No SUCCESS yet: the call has resolved while the transfer is still held.
    EXPECT_EQ(page.terminalText().find(">> [SUCCESS]"), std::string::npos);
    server.openGate();
    ASSERT_TRUE(page.waitForTerminal(">> [SUCCESS] Download Finished: tool.bin\n"));
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);
    // After the file is complete, the task goes on to the launch step.
    ASSERT_TRUE(page.waitForTerminal("not launched"));
}

Lines linesStartingWith(PageRecorder& page, std::string_view prefix) {
    Lines found;
    for (const auto& line : page.terminalEvents())
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

TEST_F(DownloadTaskTest, ChecksAgainstThePublishedChecksumBeforeAnythingElse) {
    const std::string good = platform::sha256Hex(server.blob);
    const std::string bad = platform::sha256Hex("other bytes");
    server.serve("tool.bin", server.blob);
    server.serve("good.sha256.txt", good + "  tool.bin\n");
    server.serve("bad.sha256.txt", bad + "  tool.bin\n");
    // A release list gives a base_url and releases, each with an archive name and its sha256.
    server.serve("releases.json", R"({"base_url":")" + server.url("/versioned") + R"(","releases":[
        {"archive":"tool.bin","sha256":")" + good + R"("}]})");
    struct Case {
        const char* what;
        ChecksumSource source;
        bool matches;
    };
    const Case cases[] = {
        {"a matching checksum file", {ChecksumFormat::Sha256File, server.url("/file/good.sha256.txt")}, true},
        {"a matching release list", {ChecksumFormat::ReleaseList, server.url("/file/releases.json")}, true},
        {"a mismatching checksum file", {ChecksumFormat::Sha256File, server.url("/file/bad.sha256.txt")}, false},
    };
    for (const auto& c : cases) {
        // Downloads is emptied for each case, so a file from the previous case cannot satisfy the
        // checks.
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        PageRecorder checked;
        DownloadSettings settings{downloads};
        settings.checksum = c.source;
        runDownloadTask(checked.ctx, server.url("/versioned/tool.bin"), "tool.bin", settings);
        Lines lines = checked.terminalEvents();
        ASSERT_GE(lines.size(), 2u) << c.what;
        if (c.matches) {
            // The VERIFIED line comes just before the launch line.
            EXPECT_EQ(lines[lines.size() - 2], ">> [VERIFIED] tool.bin matches its publisher's SHA-256 " + good + ".\n")
                << c.what;
            EXPECT_NE(lines.back().find("not launched"), std::string::npos) << c.what;
            EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob) << c.what;
        } else {
            // On a mismatch, both hashes are named, the bytes are kept under
            // tool.bin.checksum-mismatch, and no tool.bin exists.
            EXPECT_EQ(lines.back(), ">> [ERROR] tool.bin: checksum mismatch. The publisher's SHA-256 is " + bad +
                                        ", the download's is " + good +
                                        ". It was kept as tool.bin.checksum-mismatch and neither unpacked nor launched.\n");
            EXPECT_EQ(testing::readWhole(downloads / "tool.bin.checksum-mismatch"), server.blob);
            EXPECT_FALSE(fs::exists(downloads / "tool.bin"));
        }
        // Either way, no .part file is left behind.
        EXPECT_FALSE(fs::exists(downloads / "tool.bin.part")) << c.what;
    }

    // A checksum that cannot be had stops the task before the download.
    PageRecorder unreadable;
    DownloadSettings settings{downloads};
    settings.checksum = {ChecksumFormat::Sha256File, server.url("/missing")};
    // Counted before the call, to show that only the checksum request was made.
    int before = server.requests;
    runDownloadTask(unreadable.ctx, server.url("/versioned/fresh.bin"), "fresh.bin", settings);
    EXPECT_TRUE(unreadable.terminalEvents().back().starts_with(">> [ERROR] The published checksum of fresh.bin could not be read: "))
        << unreadable.terminalText();
    // One request: the failed checksum fetch. The file itself is never asked for, and no .part is
    // created.
    EXPECT_EQ(server.requests, before + 1);
    EXPECT_FALSE(fs::exists(downloads / "fresh.bin.part"));
}

TEST_F(DownloadTaskTest, AnInterruptedDownloadResumesWhileTheServersCopyIsUnchangedAndStartsOverOtherwise) {
    // The cut is 1048579 bytes, that is 1 MiB + 3. The resume line shows it as 1.0 MiB, and the
    // Range header sends it as "bytes=1048579-".
    const size_t cut = 1048576 + 3;
    // changed differs from blob in its first five bytes and in its length, so its hash, and so its
    // ETag, differ.
    const std::string changed = patternedBytes(2 * 1048576 + 11).replace(0, 5, "fresh");
    struct Case {
        const char* what;
        std::string served;  // what the server holds when the download is started again
        const char* line;
        const char* range;   // the range the second request asks for
    };
    // Both cases ask for the same range, and the server decides. An unchanged ETag gives 206 and
    // the task resumes; a changed one gives the full body and the task starts over.
    const Case cases[] = {
        {"unchanged", server.blob, ">> [RESUMED] tool.bin continues after the 1.0 MiB fetched before.\n", "bytes=1048579-"},
        {"changed", changed, ">> [INFO] tool.bin starts over: the server's copy has changed since the partial download.\n",
         "bytes=1048579-"},
    };
    for (const auto& c : cases) {
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        server.serve("tool.bin", server.blob);
        server.cutAfter(cut);
        PageRecorder first;
        runDownloadTask(first.ctx, server.url("/versioned/tool.bin"), "tool.bin", DownloadSettings{downloads});
        EXPECT_EQ(first.terminalEvents().back(), ">> [ERROR] Download interrupted!\n") << c.what;
        // The first run ends interrupted, with exactly cut bytes in tool.bin.part.
        EXPECT_EQ(testing::readWhole(downloads / "tool.bin.part"), server.blob.substr(0, cut)) << c.what;

        // Started again, the download is checked against the checksum of the whole file,
        // so the bytes from before count in the hash as well as in the file.
        server.serve("tool.bin", c.served);
        server.serve("tool.sha256.txt", platform::sha256Hex(c.served) + "  tool.bin\n");
        // No cut the second time, so the transfer can finish.
        server.cutAfter(SIZE_MAX);
        PageRecorder again;
        DownloadSettings settings{downloads};
        settings.checksum = {ChecksumFormat::Sha256File, server.url("/file/tool.sha256.txt")};
        runDownloadTask(again.ctx, server.url("/versioned/tool.bin"), "tool.bin", settings);
        Lines lines = again.terminalEvents();
        ASSERT_GE(lines.size(), 3u) << again.terminalText();
        EXPECT_EQ(lines[1], c.line) << c.what;
        // back() is the second run's Range header; the first run sent none.
        EXPECT_EQ(server.ranges().back(), c.range) << c.what;
        EXPECT_EQ(linesStartingWith(again, ">> [VERIFIED]").size(), 1u) << again.terminalText();
        EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), c.served) << c.what;
        EXPECT_FALSE(fs::exists(downloads / "tool.bin.part")) << c.what;
        // After success, the .part and its .validator side file are both gone.
        EXPECT_FALSE(fs::exists(downloads / "tool.bin.part.validator")) << c.what;
        // Progress goes on from where the earlier bytes end.
        Lines progress = linesStartingWith(again, ">> [DOWNLOADING] ");
        ASSERT_FALSE(progress.empty());
        // Progress ends at 100.00% even when the earlier bytes were not fetched again.
        EXPECT_EQ(progress.back(), ">> [DOWNLOADING] tool.bin: 100.00%\n");
    }
}

TEST_F(DownloadTaskTest, APartWithoutAValidatorStartsOver) {
    // A .part with no validator beside it cannot be matched to the server's copy, so the task
    // starts over and overwrites it.
    testing::writeWhole(downloads / "tool.bin.part", "stale bytes of unknown origin");
    download(server.url("/blob"), "tool.bin");
    EXPECT_EQ(page.terminalEvents()[1], ">> [INFO] tool.bin starts over: the partial download cannot be resumed.\n");
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);
}

TEST_F(DownloadTaskTest, TooLittleSpaceForTheAnnouncedSizeDownloadsNothing) {
    download(server.url("/huge"), "tool.bin");
    Lines lines = page.terminalEvents();
    ASSERT_EQ(lines.size(), 2u) << page.terminalText();
    // The needed size is printed in MiB: 2^60 / 2^20 = 1099511627776.0.
    EXPECT_TRUE(lines[1].starts_with(">> [ERROR] Not enough space for tool.bin in " + downloads.string() +
                                     ": it needs 1099511627776.0 MiB, and "))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" MiB are free. Nothing was downloaded.\n")) << lines[1];
    // Nothing is written, not even a .part file.
    EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(DownloadTaskTest, CancelStopsTheTransferAndKeepsWhatArrivedForTheNextStart) {
    if (onWindows()) GTEST_SKIP() << "HOME does not move the Windows Downloads folder";
    HomeOverride homeOverride(home.path());
    App app;
    app.setCtx(page.ctx);
    Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher(app, catalogue, page.queue);
    dispatcher.receive(nlohmann::json{{"id", 1}, {"op", "DownloadAndRunTool"}, {"args", {server.url("/gate"), "tool.bin"}}}.dump());
    ASSERT_TRUE(testing::eventually([&] {
        std::error_code ignored;
        return fs::file_size(downloads / "tool.bin.part", ignored) == server.blob.size() / 2;
    }));
    // Another name is no download: nothing happens to this one.
    dispatcher.receive(R"({"id":2,"op":"CancelDownload","args":["other.bin"]})");
    dispatcher.receive(R"({"id":3,"op":"CancelDownload","args":["tool.bin"]})");
    // 1.5 MiB is half of blob: 1572866 / 1048576, about 1.50.
    ASSERT_TRUE(page.waitForTerminal(">> [CANCELLED] tool.bin stopped at 1.5 MiB; what arrived is kept, and Download resumes it.\n"))
        << page.terminalText();
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin.part"), server.blob.substr(0, server.blob.size() / 2));
    EXPECT_FALSE(fs::exists(downloads / "tool.bin"));
    bool ended = false;
    for (const auto& item : page.items())
        if (item["k"] == "e" && item["n"] == "download_ended") ended = item["d"] == nlohmann::json::array({"tool.bin"});
    EXPECT_TRUE(ended);
}

TEST_F(DownloadTaskTest, AnUnpackedFlutterSdkIsFoundByTheRunningShellAtOnce) {
    if (onWindows()) GTEST_SKIP() << "HOME does not move the Windows Downloads folder";
    RecordingFileManager fileManager;
    HomeOverride homeOverride(home.path());
    fs::path made = home.path() / "made.zip";
    testing::writeArchive(made, testing::ArchiveFormat::Zip,
                          {testing::fileItem("flutter/bin/flutter", "#!/bin/sh\necho 'Flutter 7.7.7 unpacked'\n", 0755)});
    server.serve("flutter.zip", testing::readWhole(made));
    App app;
    app.setCtx(page.ctx);
    // The shell is started and its ready line awaited first, so the new folder is added to a
    // session that is already running.
    app.shell().start();
    ASSERT_TRUE(page.waitForTerminal("[KETRIL SHELL READY]\r\n"));
    // The name flutter_sdk.zip unpacks to Downloads/flutter_sdk, so flutter ends up in
    // flutter_sdk/flutter/bin.
    DownloadAndRunTool(app, server.url("/file/flutter.zip"), "flutter_sdk.zip");
    std::string bin = (downloads / "flutter_sdk/flutter/bin").string();
    ASSERT_TRUE(page.waitForTerminal(">> [PATH] flutter is on this session's search path: " + bin)) << page.terminalText();
    bool announced = false;
    for (const auto& item : page.items())
        if (item["k"] == "e" && item["n"] == "flutter_sdk_ready") announced = item["d"] == nlohmann::json::array({bin});
    EXPECT_TRUE(announced);
    // The version text is the unpacked script's own output, so it was found through the new bin
    // folder.
    EXPECT_EQ(GetFlutterVersion(app), "Flutter 7.7.7 unpacked\n");
    // command -v in the running shell prints the full path, which reaches the terminal ending in
    // \r\n.
    ASSERT_EQ(app.shell().runLineToEnd("command -v flutter", "command -v flutter"), 0);
    EXPECT_TRUE(page.waitForTerminal(bin + "/flutter\r\n")) << page.terminalText();
    // Nothing outside the session was touched.
    EXPECT_FALSE(fs::exists(home.path() / ".profile"));
    EXPECT_FALSE(fs::exists(home.path() / ".bash_profile"));
}

}  // namespace
}  // namespace ketril
