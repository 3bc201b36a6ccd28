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
#include "tests/installer/archive_fixture.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using testing::onWindows;
using testing::PageRecorder;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

std::string patternedBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    return bytes;
}

// A real HTTP server on 127.0.0.1 with the answers the download task meets in the field.
class ToolServer {
public:
    ToolServer() {
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(blob, "application/octet-stream");
        });
        m_server.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                sink.write(blob.data(), blob.size());
                sink.done();
                return true;
            });
        });
        m_server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Not Found</html>", "text/html");
        });
        m_server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int left = std::stoi(req.matches[1]);
            res.set_redirect(left == 0 ? "/blob" : "/hop/" + std::to_string(left - 1));
        });
        m_server.Get(R"(/file/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            res.set_content(m_files[req.matches[1]], "application/octet-stream");
        });
        // Sends the first half of `blob`, then waits until the test opens the gate.
        m_server.Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(blob.size(), "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         size_t half = blob.size() / 2;
                                         if (offset < half) return sink.write(blob.data(), half);
                                         std::unique_lock lock(m_mutex);
                                         if (!m_gate.wait_for(lock, 20s, [this] { return m_open; })) return false;
                                         return sink.write(blob.data() + half, blob.size() - half);
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
    }

    ~ToolServer() {
        openGate();
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void serve(const std::string& name, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(bytes);
    }

    void openGate() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_gate.notify_all();
    }

    std::string blob = patternedBytes(3 * 1048576 + 5);
    std::atomic<int> requests{0};

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_open = false;
    std::map<std::string, std::string> m_files;
};

// A stand-in file manager first on the search path, recording the folders it is asked
// to show.
class RecordingFileManager {
public:
    RecordingFileManager() : m_path(m_bin.path().string() + testing::kSearchPathSeparator + std::getenv("PATH")) {
        fs::path script = m_bin.path() / "xdg-open";
        testing::writeWhole(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().string() + "'\n");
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

    void download(const std::string& url, const std::string& fileName, std::chrono::seconds stall = 60s) {
        runDownloadTask(page.ctx, url, fileName, DownloadSettings{downloads, stall});
    }

    Lines progressLines() {
        Lines lines;
        for (const auto& line : page.terminalEvents())
            if (line.starts_with(">> [DOWNLOADING] ")) lines.push_back(line);
        return lines;
    }

    ToolServer server;
    PageRecorder page;
    testing::TempFolder home;
    fs::path downloads = home.path() / "Downloads";
};

TEST_F(DownloadTaskTest, ClearsStreamsWithProgressAndKeepsAnInstallerUnlaunched) {
    download(server.url("/blob"), "tool.bin");
    auto items = page.items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), nlohmann::json::parse(R"({"k":"e","n":"terminal_clear","d":[true]})"));

    Lines lines = page.terminalEvents();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), ">> [START] Downloading tool.bin\n");
    EXPECT_EQ(lines[lines.size() - 3], ">> [DOWNLOADING] tool.bin: 100.00%\n");
    EXPECT_EQ(lines[lines.size() - 2], ">> [SUCCESS] Download Finished: tool.bin\n");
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
    EXPECT_EQ(progress.size(), lines.size() - 3);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), ">> [DOWNLOADING] tool.bin: 100.00%\n"), 1);
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);
}

TEST_F(DownloadTaskTest, ABodyWithoutAnnouncedLengthShowsNoProgress) {
    const std::pair<const char*, std::string> cases[] = {{"/chunked", server.blob}, {"/empty", ""}};
    for (const auto& [path, body] : cases) {
        PageRecorder quiet;
        runDownloadTask(quiet.ctx, server.url(path), "tool.bin", DownloadSettings{downloads});
        Lines lines = quiet.terminalEvents();
        ASSERT_EQ(lines.size(), 3u) << path;
        EXPECT_EQ(lines[1], ">> [SUCCESS] Download Finished: tool.bin\n") << path;
        EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), body) << path;
    }
}

TEST_F(DownloadTaskTest, FollowsRedirectsUpToTen) {
    download(server.url("/hop/9"), "tool.bin");  // ten redirects in all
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
        for (const char* name : {"tool.bin", "old.bin"}) {
            PageRecorder failing;
            runDownloadTask(failing.ctx, url, name, DownloadSettings{downloads});
            EXPECT_EQ(failing.terminalEvents(),
                      (Lines{">> [START] Downloading " + std::string(name) + "\n", ">> [ERROR] Connection failed!\n"}))
                << what;
        }
        EXPECT_FALSE(fs::exists(downloads / "tool.bin")) << what;
        EXPECT_EQ(testing::readWhole(downloads / "old.bin"), "an earlier download") << what;
    }
}

TEST_F(DownloadTaskTest, AMissingDownloadsFolderIsNotCreated) {
    fs::remove_all(downloads);
    download(server.url("/blob"), "tool.bin");
    EXPECT_EQ(page.terminalEvents(), (Lines{">> [START] Downloading tool.bin\n", ">> [ERROR] File creation failed!\n"}));
    EXPECT_FALSE(fs::exists(downloads));
}

TEST_F(DownloadTaskTest, AStalledTransferEndsAsInterruptedAndKeepsThePartialFile) {
    download(server.url("/gate"), "tool.bin", 1s);
    Lines lines = page.terminalEvents();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ">> [ERROR] Download interrupted!\n");
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob.substr(0, server.blob.size() / 2));
}

TEST_F(DownloadTaskTest, AFailingDiskWriteEndsAsInterrupted) {
    if (onWindows()) GTEST_SKIP() << "Windows has no device that fails every write, as /dev/full does";
    // Every write to this device fails as on a full disk.
    fs::create_symlink("/dev/full", downloads / "tool.bin");
    download(server.url("/blob"), "tool.bin");
    Lines lines = page.terminalEvents();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ">> [ERROR] Download interrupted!\n");
    EXPECT_EQ(page.terminalText().find(">> [SUCCESS]"), std::string::npos);
}

TEST_F(DownloadTaskTest, RefusesFileNamesThatAreNotPlainNames) {
    const std::string names[] = {"", ".", "..", "../escape.bin", "/tmp/escape.bin", "sub/tool.bin", "sub\\tool.bin",
                                 std::string("tool.bin\0.zip", 13)};
    for (const auto& name : names) {
        PageRecorder refused;
        runDownloadTask(refused.ctx, server.url("/blob"), name, DownloadSettings{downloads});
        Lines lines = refused.terminalEvents();
        ASSERT_EQ(lines.size(), 2u) << name;
        EXPECT_TRUE(lines[1].starts_with(">> [ERROR] Refused file name \"")) << lines[1];
    }
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_FALSE(fs::exists(home.path() / "escape.bin"));
}

TEST_F(DownloadTaskTest, ASecondDownloadOfAFileStillDownloadingIsRefused) {
    std::thread first([&] { download(server.url("/gate"), "tool.bin"); });
    ASSERT_TRUE(testing::eventually([&] {
        std::error_code ignored;
        return fs::file_size(downloads / "tool.bin", ignored) == server.blob.size() / 2;
    }));
    PageRecorder second;
    runDownloadTask(second.ctx, server.url("/blob"), "tool.bin", DownloadSettings{downloads});
    EXPECT_EQ(second.terminalEvents(),
              (Lines{">> [START] Downloading tool.bin\n",
                     ">> [ERROR] tool.bin is already being downloaded; wait until that download has ended.\n"}));
    int requestsWhileBusy = server.requests;

    server.openGate();
    first.join();
    EXPECT_TRUE(page.waitForTerminal(">> [SUCCESS] Download Finished: tool.bin\n", 0ms));
    EXPECT_EQ(requestsWhileBusy, 1);
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);

    // Once the first task has ended the name is free again.
    PageRecorder third;
    runDownloadTask(third.ctx, server.url("/chunked"), "tool.bin", DownloadSettings{downloads});
    EXPECT_NE(third.terminalText().find(">> [SUCCESS] Download Finished: tool.bin\n"), std::string::npos);
}

TEST_F(DownloadTaskTest, UnpacksArchivesBesideThemselvesAndShowsTheFolder) {
    if (onWindows()) GTEST_SKIP() << "the stand-in file manager is xdg-open, and Windows unpacks no tarballs";
    RecordingFileManager fileManager;
    fs::path made = home.path() / "made";
    testing::writeArchive(made, testing::ArchiveFormat::Zip, {testing::fileItem("flutter/bin/flutter", "zip!", 0755)});
    server.serve("win.zip", testing::readWhole(made));
    testing::writeArchive(made, testing::ArchiveFormat::TarGzip, {testing::fileItem("jdk/release", "tar!")});
    server.serve("jdk.tar.gz", testing::readWhole(made));
    testing::writeArchive(made, testing::ArchiveFormat::Zip, {testing::fileItem("../escaped.txt", "x")});
    server.serve("slip.zip", testing::readWhole(made));
    server.serve("page.zip", "<html>Sign in to continue</html>");

    struct Case {
        const char* served;
        const char* fileName;
        const char* outcome;
        const char* folder;
    };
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
        EXPECT_EQ(unpacking.terminalText(), ">> [START] Downloading " + name + "\n" +
                                                ">> [DOWNLOADING] " + name + ": 100.00%\n" +
                                                ">> [SUCCESS] Download Finished: " + name + "\n" +
                                                ">> [EXTRACTING] Unzipping, please wait...\n" + c.outcome);
    }
    EXPECT_EQ(testing::readWhole(downloads / "flutter_win/flutter/bin/flutter"), "zip!");
    EXPECT_EQ(testing::readWhole(downloads / "jdk_linux/jdk/release"), "tar!");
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
    std::vector<std::string> expected{(downloads / "flutter_win").string(), (downloads / "jdk_linux").string()};
    EXPECT_TRUE(testing::eventually([&] { return openedFolders() == expected; }))
        << testing::readWhole(fileManager.log());
}

// Points HOME at a folder of the test's own for the test's life.
class HomeOverride {
public:
    explicit HomeOverride(const fs::path& home) : m_home("HOME", home.string()) {}

private:
    testing::EnvironmentOverride m_home;
};

TEST_F(DownloadTaskTest, TheBridgeOperationResolvesAtOnceAndFillsTheHomeDownloadsFolder) {
    if (onWindows()) GTEST_SKIP() << "Windows names Downloads by its known folder, which HOME does not move";
    HomeOverride homeOverride(home.path());
    EXPECT_EQ(defaultDownloadsFolder(), downloads);
    App app;
    app.setCtx(page.ctx);
    Catalogue catalogue = buildCatalogue();
    ASSERT_NE(catalogue.find("DownloadAndRunTool"), nullptr);
    EXPECT_EQ(catalogue.find("DownloadAndRunTool")->parameterCount, 2u);
    Dispatcher dispatcher(app, catalogue, page.queue);
    dispatcher.receive(nlohmann::json{{"id", 7}, {"op", "DownloadAndRunTool"}, {"args", {server.url("/gate"), "tool.bin"}}}.dump());

    // The call resolves with no value while the transfer still waits at the gate.
    ASSERT_TRUE(testing::eventually([&] {
        for (const auto& item : page.items())
            if (item["k"] == "r") return item == nlohmann::json::parse(R"({"k":"r","id":7,"ok":true})");
        return false;
    }));
    EXPECT_EQ(page.terminalText().find(">> [SUCCESS]"), std::string::npos);
    server.openGate();
    ASSERT_TRUE(page.waitForTerminal(">> [SUCCESS] Download Finished: tool.bin\n"));
    EXPECT_EQ(testing::readWhole(downloads / "tool.bin"), server.blob);
    ASSERT_TRUE(page.waitForTerminal("not launched"));
}

}  // namespace
}  // namespace ketril
