#include <gtest/gtest.h>

#include "shell/command_shell.hpp"
#include "shell/project_creation.hpp"
#include "shell/toolchain.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::CapturedShellInput;
using testing::PageRecorder;

TEST(ProjectName, BlanksBecomeUnderscoresAndLettersLowerCase) {
    EXPECT_EQ(projectNameFrom("My App"), "my_app");
    EXPECT_EQ(projectNameFrom("  Demo  "), "__demo__");
    EXPECT_EQ(projectNameFrom("Ünïcode\tTab"), "ünïcode\ttab");
    EXPECT_EQ(projectNameFrom(""), "");
}

class CreateProjectTest : public ::testing::Test {
protected:
    CreateProjectTest() { app.setCtx(page.ctx); }
    PageRecorder page;
    App app;
    CapturedShellInput shell{app};
};

TEST_F(CreateProjectTest, GeneratesInTheChosenFolderAndMakesItTheProject) {
    page.dialogs.answer("/parent/dir");
    CreateProject(app, "My App");
    EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{
                                      "cd -- '/parent/dir' && flutter create 'my_app' && "
                                      "cd -- '/parent/dir/my_app' && printf '%s\\n' '[SUCCESS] Project Created: my_app'",
                                  }));
    EXPECT_EQ(page.dialogs.titlesAsked(), std::vector<std::string>{"Select Folder"});
    EXPECT_EQ(app.projectPath(), "/parent/dir/my_app");
    PubGet(app, "");
    EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{"cd -- '/parent/dir/my_app' && flutter pub get"}));
}

TEST_F(CreateProjectTest, CancellingOrAnEmptyNameDoesNothing) {
    app.setProjectPath("/before");
    CreateProject(app, "name");  // no answer queued: the user cancels
    ASSERT_TRUE(testing::eventually([&] { return page.dialogs.titlesAsked().size() == 1; }));
    page.dialogs.answer("/parent");
    CreateProject(app, "");  // the picker still shows, then nothing happens
    ASSERT_TRUE(testing::eventually([&] { return page.dialogs.titlesAsked().size() == 2; }));
    EXPECT_EQ(shell.readFor(std::chrono::milliseconds(200)), "");
    EXPECT_EQ(app.projectPath(), "/before");
    EXPECT_TRUE(page.items().empty());
}

// The whole creation through the real shell, with the stand-in Flutter tool.
TEST(CreateProjectInTheShell, PrintsTheSuccessLineFromTheShell) {
    testing::StandInTools tools;
    testing::TempFolder parent;
    PageRecorder page;
    App app;
    app.setCtx(page.ctx);
    page.dialogs.answer(parent.path().string());
    std::filesystem::create_directory(parent.path() / "demo");  // the stand-in creates nothing
    app.shell().start();
    CreateProject(app, "Demo");
    EXPECT_TRUE(page.waitForTerminal("[flutter] create demo @ " + parent.path().string() + "\r\n")) << page.terminalText();
    EXPECT_TRUE(page.waitForTerminal("\n[SUCCESS] Project Created: demo\r\n")) << page.terminalText();
    app.shell().stop();
}

}  // namespace
}  // namespace ketril
