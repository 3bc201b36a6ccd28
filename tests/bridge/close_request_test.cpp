// The page's answer to the window's close request, through the dispatcher.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

// The page's answer to a close request reaches the window through the window context.
TEST(PageOperations, TheAnswerToACloseRequestReachesTheWindow) {
    testing::PageRecorder page;
    App app;
    std::vector<platform::CloseAnswer> answers;
    std::mutex mutex;
    // The context forwards items to the recorder's queue and hands each close answer to the third
    // callback, which stores it under the mutex.
    app.setCtx(std::make_shared<WindowContext>([&](std::string item) { page.queue.push(std::move(item)); }, nullptr,
                                               [&](platform::CloseAnswer answer) {
                                                   std::lock_guard lock(mutex);
                                                   answers.push_back(answer);
                                               }));
    const Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher(app, catalogue, page.queue);
    int id = 0;
    // Each call gets a fresh id, so waitForReply matches its own reply.
    auto call = [&](const std::string& answer) {
        dispatcher.receive(nlohmann::json{{"id", ++id}, {"op", "AnswerCloseRequest"}, {"args", {answer}}}.dump());
        return page.waitForReply(id);
    };
    EXPECT_EQ(call("asking")["ok"], true);
    EXPECT_EQ(call("close")["ok"], true);
    // An unrecognised answer is rejected with its text and never reaches the window, so only
    // Asking and Close are stored.
    EXPECT_EQ(call("later")["err"], "invalid close answer: later");
    // The mutex is taken again before reading answers, because the callback writes them.
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, (std::vector<platform::CloseAnswer>{platform::CloseAnswer::Asking, platform::CloseAnswer::Close}));
}

}  // namespace
}  // namespace ketril
