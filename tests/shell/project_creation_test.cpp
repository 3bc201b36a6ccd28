/*
 * Checks project creation. projectNameFrom derives the folder name from what the user typed.
 * CreateProject asks for a parent folder through the recorded dialogs and writes one shell line
 * that creates the project and then enters it. The captured-pipe tests look only at the written
 * line and at what happens when no command end is reported. The parameterised tests run the real
 * shell with the scripted flutter exiting 0 or 1. They check that the project is opened, the
 * working folder switched and watching started only on success, and that later commands then run
 * in the new folder.
 */
#include <gtest/gtest.h>

#include "platform/host_system.hpp"
#include "shell/command_shell.hpp"
#include "shell/project_creation.hpp"
#include "shell/toolchain.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

using testing::CapturedShellInput;
using testing::PageRecorder;

// Only blanks become underscores, and each one counts, so leading and trailing spaces stay as
// underscores. Letters beyond ASCII are lower-cased too, while a tab is kept. Empty input gives an
// empty name.
TEST(ProjectName, BlanksBecomeUnderscoresAndLettersLowerCase) {
    EXPECT_EQ(projectNameFrom("My App"), "my_app");
    EXPECT_EQ(projectNameFrom("  Demo  "), "__demo__");
    EXPECT_EQ(projectNameFrom("Ünïcode\tTab"), "ünïcode\ttab");
    EXPECT_EQ(projectNameFrom(""), "");
}

// shell is declared after app because its initializer hands it app, and members are built in
// declaration order.
class CreateProjectTest : public ::testing::Test {
protected:
    CreateProjectTest() { app.setCtx(page.ctx); }
    PageRecorder page;
    App app;
    CapturedShellInput shell{app};
};

TEST_F(CreateProjectTest, GeneratesInTheChosenFolderWithOneLine) {
    app.setProjectPath("/before");
    // The queued answer is what the next folder dialog returns.
    page.dialogs.answer("/parent/dir");
    CreateProject(app, "My App");
    // The line goes to the parent, creates the project, enters the new folder and prints the
    // success marker, all joined by && so each step needs the one before it to succeed.
    EXPECT_EQ(shell.readLines(1), (std::vector<std::string>{testing::bySystem(
                                      "cd -- '/parent/dir' && flutter create 'my_app' && "
                                      "cd -- '/parent/dir/my_app' && printf '%s\\n' '[SUCCESS] Project Created: my_app'",
                                      "cd /d \"/parent/dir\" && flutter create \"my_app\" && "
                                      "cd /d \"/parent/dir\\my_app\" && echo [SUCCESS] Project Created: my_app")}));
    // Only one dialog is asked.
    EXPECT_EQ(page.dialogs.titlesAsked(), std::vector<std::string>{"Select Folder"});
    // A shell that reports no command ends cannot say whether the project was made.
    EXPECT_TRUE(page.waitForTerminal("[SYSTEM] The new project was not opened: the shell does not report when a "
                                     "command ends.\n"))
        << page.terminalText();
    // The project path is unchanged.
    EXPECT_EQ(app.projectPath(), "/before");
}

TEST_F(CreateProjectTest, CancellingOrAnEmptyNameDoesNothing) {
    app.setProjectPath("/before");
    // With no answer queued, AnsweredDialogs::next returns cancelled.
    CreateProject(app, "name");  // no answer queued: the user cancels
    // The dialog can be asked after CreateProject returns, so its count is polled.
    ASSERT_TRUE(testing::eventually([&] { return page.dialogs.titlesAsked().size() == 1; }));
    page.dialogs.answer("/parent");
    // The picker is shown, but the empty name then stops creation before any command is written.
    CreateProject(app, "");  // the picker still shows, then nothing happens
    ASSERT_TRUE(testing::eventually([&] { return page.dialogs.titlesAsked().size() == 2; }));
    // 200 ms of silence on the pipe shows that neither call wrote a command.
    EXPECT_EQ(shell.readFor(std::chrono::milliseconds(200)), "");
    EXPECT_EQ(app.projectPath(), "/before");
    // Neither call sent any event to the page.
    EXPECT_TRUE(page.items().empty());
}

// The whole creation through the real shell, with the stand-in Flutter tool ending as
// `flutter create` would: the project opens only when it has succeeded.
class CreateProjectInTheShell : public ::testing::TestWithParam<int> {
protected:
    // The order matters here: the context, paths and exit status are all set before the shell
    // starts, and the folder answer is queued before CreateProject asks for it.
    void SetUp() override {
        if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows)
            GTEST_SKIP() << "the workbench runs cmd.exe on pipes, where the shell reports no command ends";
        app.setCtx(page.ctx);
        app.setProjectPath(before.path().string());
        app.setWorkingFolder(before.path().string());
        tools.setStatus(GetParam());
        page.dialogs.answer(parent.path().string());
        // The scripted flutter only echoes, so the project folder is made here so that opening it
        // can succeed.
        std::filesystem::create_directory(parent.path() / "demo");  // the stand-in creates nothing
        app.shell().start();
    }
    void TearDown() override { app.shell().stop(); }

    // Collects the payload of each project_opened event the page received.
    std::vector<nlohmann::json> openedEvents() {
        std::vector<nlohmann::json> found;
        for (const auto& item : page.items())
            if (item["k"] == "e" && item["n"] == "project_opened") found.push_back(item["d"]);
        return found;
    }

    // These are declared before app, so they are destroyed after it, and the shell's script and
    // folders outlive it.
    testing::StandInTools tools;
    testing::TempFolder parent;
    testing::TempFolder before;
    PageRecorder page;
    App app;
};

TEST_P(CreateProjectInTheShell, OpensTheProjectOnlyWhenFlutterCreateSucceeded) {
    const std::string folder = (parent.path() / "demo").string();
    // "Demo" gives the project name demo.
    CreateProject(app, "Demo");
    // The stand-in shows the arguments as it got them: cmd.exe keeps the quotes.
    EXPECT_TRUE(page.waitForTerminal(testing::bySystem("[flutter] create demo @ ", "[flutter] create \"demo\" @ ") +
                                     parent.path().string() + "\r\n"))
        << page.terminalText();
    // Exit status 0 is the success branch; any other status is the failure branch.
    if (GetParam() == 0) {
        EXPECT_TRUE(page.waitForTerminal("\n[SUCCESS] Project Created: demo\r\n")) << page.terminalText();
        ASSERT_TRUE(testing::eventually([&] { return !openedEvents().empty(); })) << page.terminalText();
        // There is exactly one open event, whose payload is an array holding the new folder.
        EXPECT_EQ(openedEvents(), std::vector<nlohmann::json>{nlohmann::json::array({folder})});
        EXPECT_EQ(app.projectPath(), folder);
        EXPECT_EQ(app.workingFolder(), folder);
        EXPECT_TRUE(app.waitUntilWatching(std::chrono::seconds(5)));
        // Later project commands run in the new project.
        PubGet(app, "");
        EXPECT_TRUE(page.waitForTerminal("[flutter] pub get @ " + folder + "\r\n")) << page.terminalText();
    } else {
        // The failure message carries the exit status, and on failure the success text never
        // appears.
        EXPECT_TRUE(page.waitForTerminal("[SYSTEM] Project creation failed (exit status " + std::to_string(GetParam()) +
                                         "); the new project was not opened.\n"))
            << page.terminalText();
        EXPECT_EQ(page.terminalText().find("[SUCCESS]"), std::string::npos);
        EXPECT_TRUE(openedEvents().empty());
        EXPECT_EQ(app.projectPath(), before.path().string());
        EXPECT_EQ(app.workingFolder(), before.path().string());
        // With a zero timeout this reports whether watching has started at all.
        EXPECT_FALSE(app.waitUntilWatching(std::chrono::milliseconds(0)));
    }
}

// 0 is the success path and 1 stands for any failing `flutter create`.
INSTANTIATE_TEST_SUITE_P(ExitStatus, CreateProjectInTheShell, ::testing::Values(0, 1));

}  // namespace
}  // namespace ketril
