#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/file_system.hpp"
#include "tests/support/harness.hpp"

namespace ketril::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A listening Unix socket bound at `path`, closed (its entry stays) when the test ends.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd < 0 || path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    ~BoundSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    [[nodiscard]] bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

// A save that would wait on a named pipe must fail the test, not hang it: the save runs on
// a thread of its own, and when it has not returned within a generous bound the pipe
// gets a reader, which lets the waiting save go on and the test end.
Result<void> saveWithinBound(const std::string& path, const std::string& pipe) {
    auto save = std::async(std::launch::async, [path] { return replaceFileContent(path, "new content"); });
    if (save.wait_for(10s) == std::future_status::timeout) {
        int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        save.wait();
        if (reader >= 0) ::close(reader);
        ADD_FAILURE() << "the save of " << path << " waited on the pipe";
    }
    return save.get();
}

TEST(ReplaceFileContent, RefusesPipesSocketsAndDevicesWithoutWaitingOrReplacingThem) {
    testing::TempFolder folder;
    const std::string pipe = (folder.path() / "pipe.dart").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0) << std::strerror(errno);
    fs::create_symlink("pipe.dart", folder.path() / "to-pipe.dart");
    fs::create_symlink("/dev/null", folder.path() / "to-device.dart");
    const std::string socket = (folder.path() / "socket.dart").string();
    BoundSocket listening(socket);

    struct Case {
        std::string name, kind;
        fs::file_type type;
    };
    std::vector<Case> cases = {
        {"pipe.dart", "a named pipe", fs::file_type::fifo},
        {"to-pipe.dart", "a named pipe", fs::file_type::fifo},
        {"to-device.dart", "a device", fs::file_type::character},
    };
    if (listening.bound()) cases.push_back({"socket.dart", "a socket", fs::file_type::socket});
    const auto before = entriesOf(folder.path());
    for (const auto& c : cases) {
        const std::string path = (folder.path() / c.name).string();
        auto saved = saveWithinBound(path, pipe);
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().kind, ErrorKind::Refused) << c.name;
        EXPECT_EQ(saved.error().message, "save " + path + ": not a regular file (" + c.kind + "); nothing was written");
        // The entry is what it was (a link stays a link), and no temporary file is left.
        EXPECT_EQ(fs::status(path).type(), c.type) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type() == fs::file_type::symlink, c.name.starts_with("to-")) << c.name;
        EXPECT_EQ(entriesOf(folder.path()), before) << c.name;
    }

    // A regular file beside them saves as before.
    const std::string file = (folder.path() / "main.dart").string();
    ASSERT_TRUE(replaceFileContent(file, "void main() {}\n"));
    EXPECT_EQ(*readWholeFile(file, 100), "void main() {}\n");
}

}  // namespace
}  // namespace ketril::platform
