/*
 * Tests FramedProcess by running small POSIX shell scripts. The tests check how output is cut into
 * messages, how closing the input lets a reader end, and how a silenced process swallows bodies
 * while still noting an awaited one. Collected records each message body and the exit report
 * through the callbacks.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/framed_process.hpp"
#include "base/message_framing.hpp"
#include "tests/support/harness.hpp"

namespace ketril::testing {
namespace {

// A process over `sh -c script`, collecting what it says and how it ended.
class Collected {
public:
    // Each call configures a new process over `sh -c script`. The name set here is what appears in
    // FramedProcess's error messages.
    Result<std::unique_ptr<FramedProcess>> start(const std::string& script, Framing framing) {
        FramedProcessOptions options;
        options.argv = {"sh", "-c", script};
        options.framing = framing;
        options.name = "the test process";
        // Bodies are stored under the mutex because the callbacks may run while the test is
        // reading the list.
        options.onMessage = [this](std::string body) {
            std::lock_guard lock(m_mutex);
            m_bodies.push_back(std::move(body));
        };
        options.onExit = [this](std::string status) {
            std::lock_guard lock(m_mutex);
            m_status = std::move(status);
            m_exited = true;
        };
        return FramedProcess::start(std::move(options));
    }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    bool exited() {
        std::lock_guard lock(m_mutex);
        return m_exited;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_bodies;
    std::string m_status;
    bool m_exited = false;
};

class FramedProcessTest : public ::testing::Test {
protected:
    // Skipping in SetUp ends the test before its body runs.
    void SetUp() override {
        if (onWindows()) GTEST_SKIP() << "the test processes are POSIX shell scripts";
    }
};

// Trace: "first\r\n" gives "first" and "second\n" gives "second". The lone "\n" gives an empty
// body. "thi" and "rd" arrive in separate writes, are joined into "third", and are delivered at
// end of output without a line feed.
TEST_F(FramedProcessTest, LinesAreCutAtLineFeedsWithoutTheirEndingsAndTheLastUnendedLineCounts) {
    Collected collected;
    auto process = collected.start(R"(printf 'first\r\nsecond\n\n'; sleep 0.1; printf 'thi'; sleep 0.1; printf 'rd')",
                                   Framing::Lines);
    ASSERT_TRUE(process) << process.error().message;
    // Waiting for the exit report before checking means the last, unended line has been delivered.
    ASSERT_TRUE(eventually([&] { return collected.exited(); }));
    (*process)->finish();
    EXPECT_EQ(collected.bodies(), (std::vector<std::string>{"first", "second", "", "third"}));
}

TEST_F(FramedProcessTest, ClosingTheInputAfterWhatIsQueuedLetsAReaderEndByItself) {
    Collected collected;
    // Echoes its input back, as lines, until its input ends.
    auto process = collected.start("cat", Framing::Lines);
    ASSERT_TRUE(process) << process.error().message;
    ASSERT_TRUE((*process)->send("one"));
    ASSERT_TRUE((*process)->send("two"));
    (*process)->closeInput();
    // A send after closeInput is refused at once, and its message begins with the configured
    // process name.
    auto late = (*process)->send("three");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "the test process is being stopped: its input is closed");
    // cat exits only when it reads end of input, so this waits on the close having reached it.
    EXPECT_TRUE((*process)->waitForEnd(std::chrono::seconds(10))) << "cat did not see the end of its input";
    (*process)->finish();
    // The test expects an empty exit status when cat ends by itself.
    EXPECT_EQ((*process)->exitStatus(), "");
    EXPECT_EQ(collected.bodies(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(FramedProcessTest, ASilencedProcessPassesNothingOnAndNotesTheAwaitedBody) {
    Collected collected;
    auto process = collected.start("cat", Framing::ContentLength);
    ASSERT_TRUE(process) << process.error().message;
    ASSERT_TRUE((*process)->send(R"({"n":1})"));
    // The first body must arrive before silencing, so it is the one that reaches onMessage.
    ASSERT_TRUE(eventually([&] { return collected.bodies().size() == 1; }));
    (*process)->silence([](std::string_view body) { return body == R"({"n":3})"; });
    ASSERT_TRUE((*process)->send(R"({"n":2})"));
    ASSERT_TRUE((*process)->send(R"({"n":3})"));
    // waitForAwaited returns true once the awaited body has been read back.
    EXPECT_TRUE((*process)->waitForAwaited(std::chrono::seconds(10)));
    (*process)->finish();
    // Only the first body was passed on; {"n":2} and {"n":3} were swallowed while silenced.
    EXPECT_EQ(collected.bodies(), (std::vector<std::string>{R"({"n":1})"}));
}

}  // namespace
}  // namespace ketril::testing
