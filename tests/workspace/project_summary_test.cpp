/*
 * These tests check how a project's pubspec.yaml becomes a summary. readPubspecLines is tested
 * alone on strings; it reads name, description, version and the environment's sdk line by line and
 * counts key lines under dependencies and dev_dependencies. GetProjectSummary is then tested
 * through an App. It resolves the folder from the argument, then the project path, then the
 * working folder, and reads the file there. It reports hasPubspec and path, and adds summaryError,
 * echoed to the terminal, when the file is over kMaxPubspecBytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/host_system.hpp"
#include "platform/process.hpp"
#include "tests/support/harness.hpp"
#include "workspace/project_summary.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every field defaults to empty or zero, so each case names only the fields it expects to be set.
struct Expected {
    std::string name = "", description = "", version = "", sdk = "";
    std::int64_t dependencies = 0, devDependencies = 0;
};

// Runs only the line reader on a default summary, so no file, folder or App is involved.
ProjectSummary summaryOf(const std::string& content) {
    ProjectSummary summary;
    readPubspecLines(content, summary);
    return summary;
}

const char* const kFreshApp = R"(name: my_app
description: "A new Flutter project."
publish_to: 'none'
version: 1.0.0+1

environment:
  sdk: '>=3.0.0 <4.0.0'
  flutter: ">=3.10.0"

dependencies:
  flutter:
    sdk: flutter
  cupertino_icons: ^1.0.2

dev_dependencies:
  flutter_test:
    sdk: flutter
  flutter_lints: ^2.0.0

flutter:
  uses-material-design: true
)";

TEST(ProjectSummaryLines, ReadsAFreshlyCreatedApp) {
    ProjectSummary summary = summaryOf(kFreshApp);
    EXPECT_EQ(summary.name, "my_app");
    EXPECT_EQ(summary.description, "A new Flutter project.");
    EXPECT_EQ(summary.version, "1.0.0+1");
    EXPECT_EQ(summary.sdk, ">=3.0.0 <4.0.0");
    // Only cupertino_icons counts: the flutter entry and its sdk line are skipped. In
    // dev_dependencies flutter_test and flutter_lints count and the sdk line does not, giving 2.
    EXPECT_EQ(summary.dependencyCount, 1);
    EXPECT_EQ(summary.devDependencyCount, 2);

    // Line ends of carriage return and line feed read the same.
    std::string crlf;
    // Each '\n' becomes "\r\n". Comparing the whole JSON forms would catch a stray '\r' left on
    // any value.
    for (char c : std::string(kFreshApp)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ProjectSummary same = summaryOf(crlf);
    EXPECT_EQ(toJson(same), toJson(summary));
}

TEST(ProjectSummaryLines, FollowsTheLineRulesIncludingTheirOddConsequences) {
    struct Case {
        const char* what;
        std::string content;
        Expected expected;
    };
    // Worked example for the nested sources case: local, path, remote, git, url and ref are six
    // lines with a colon, so the count is 6. In the nested version case, pkg counts as 1, then
    // version ends the section, so after is not counted.
    const Case cases[] = {
        {"the colon must follow the key directly", "names: x\nname:y\n", {.name = "y"}},
        {"quotes of any mix go at both ends, inner blanks stay", "name: \"' my app '\"\n", {.name = " my app "}},
        {"a trailing comment stays part of the value", "version: 1.0.0+1 # release\n", {.version = "1.0.0+1 # release"}},
        {"later lines replace earlier ones", "name: a\nname: b\n", {.name = "b"}},
        {"keys are case-sensitive", "Name: a\nVERSION: 2\n", {}},
        {"a byte-order mark is not white space", "\xEF\xBB\xBFname: lost\n", {}},
        {"a byte-order mark hides only the first line", "\xEF\xBB\xBFname: lost\nname: found\n", {.name = "found"}},
        {"an sdk line in the dependencies is neither the sdk nor counted",
         "dependencies:\n  sdk: flutter\n  http: ^1.0.0\n",
         {.dependencies = 1}},
        {"a flutter line under environment changes nothing", "environment:\n  flutter: '>=3.0.0'\n", {}},
        {"a nested version ends the section and becomes the version",
         "dependencies:\n  pkg:\n    version: ^2.0.0\n  after: ^1.0.0\n",
         {.version = "^2.0.0", .dependencies = 1}},
        {"nested source lines count once each",
         "dependencies:\n  local:\n    path: ../local\n  remote:\n    git:\n      url: https://x/y.git\n      ref: main\n",
         {.dependencies = 6}},
        {"flutter_test and flutter_lints are counted, flutter is not",
         "dev_dependencies:\n  flutter:\n  flutter_test:\n  flutter_lints: ^2.0.0\n",
         {.devDependencies = 2}},
        {"a left-margin line with a value does not end the section",
         "dependencies:\n  a: 1\npublish_to: none\n  b: 2\n",
         {.dependencies = 3}},
        {"a left-margin key ending in a colon ends the section", "dependencies:\n  a: 1\nflutter:\n  b: 2\n",
         {.dependencies = 1}},
        {"a tab-indented key ending in a colon ends the section", "dependencies:\n\tgroup:\n  a: 1\n", {}},
        {"a space-indented key ending in a colon is counted", "dependencies:\n  group:\n  a: 1\n", {.dependencies = 2}},
        {"comment and blank lines keep the section", "dependencies:\n# note\n\n  a: 1\n", {.dependencies = 1}},
        {"lines without a colon are not counted", "dependencies:\n  - a\n", {}},
        {"an sdk line outside environment is ignored", "sdk: 1\nenvironment:\n  sdk: ^3.5.0\n", {.sdk = "^3.5.0"}},
        {"an empty value is empty", "version:   \n", {}},
    };
    // Each field is checked on its own, and the case's label is streamed so a failure names the
    // rule it broke.
    for (const auto& c : cases) {
        ProjectSummary summary = summaryOf(c.content);
        EXPECT_EQ(summary.name, c.expected.name) << c.what;
        EXPECT_EQ(summary.description, c.expected.description) << c.what;
        EXPECT_EQ(summary.version, c.expected.version) << c.what;
        EXPECT_EQ(summary.sdk, c.expected.sdk) << c.what;
        EXPECT_EQ(summary.dependencyCount, c.expected.dependencies) << c.what;
        EXPECT_EQ(summary.devDependencyCount, c.expected.devDependencies) << c.what;
    }
}

TEST(ProjectSummaryLines, TrimsUnicodeWhiteSpace) {
    // A no-break space and an ideographic space around the value are trimmed.
    EXPECT_EQ(summaryOf("\xC2\xA0name:\xE3\x80\x80 app\xC2\xA0\n").name, "app");
}

// Each test gets a fresh temporary folder and a fresh App, so project paths set in one test cannot
// leak into another.
class ProjectSummaryTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    App app;
};

// The eight keys of a summary with nothing read from a pubspec.
json emptySummaryJson(const std::string& path, bool hasPubspec) {
    // Tests compare whole JSON objects, so an unexpected extra key such as summaryError makes them
    // fail.
    return json({{"name", ""},
                 {"description", ""},
                 {"version", ""},
                 {"sdk", ""},
                 {"dependencyCount", 0},
                 {"devDependencyCount", 0},
                 {"hasPubspec", hasPubspec},
                 {"path", path}});
}

TEST_F(ProjectSummaryTest, ReadsThePubspecOfTheResolvedFolder) {
    std::ofstream(folder.path() / "pubspec.yaml") << kFreshApp;
    app.setProjectPath(folder.path().string());
    // A blank argument counts as no argument, so the folder comes from the project path set just
    // above.
    ProjectSummary summary = GetProjectSummary(app, "  ");
    EXPECT_EQ(toJson(summary), json({{"name", "my_app"},
                                     {"description", "A new Flutter project."},
                                     {"version", "1.0.0+1"},
                                     {"sdk", ">=3.0.0 <4.0.0"},
                                     {"dependencyCount", 1},
                                     {"devDependencyCount", 2},
                                     {"hasPubspec", true},
                                     {"path", folder.path().string()}}));
}

TEST_F(ProjectSummaryTest, WithoutAReadablePubspecOnlyThePathIsSet) {
    // A folder named pubspec.yaml exists, but it is not a readable file.
    fs::create_directories(folder.path() / "folder_named" / "pubspec.yaml");
    // A link to an endless device is not read at all. Windows has no endless device to
    // link to.
    fs::create_directories(folder.path() / "endless");
    // On other systems "endless" stays an empty folder, which still expects the no-pubspec result.
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Linux)
        fs::create_symlink("/dev/zero", folder.path() / "endless" / "pubspec.yaml");
    // The cases are a folder without the file, a folder holding a directory of that name, a folder
    // that does not exist, and the link. Each must give hasPubspec false and echo the path as
    // given.
    for (const fs::path& project : {folder.path(), folder.path() / "folder_named", folder.path() / "missing",
                                    folder.path() / "endless"}) {
        ProjectSummary summary = GetProjectSummary(app, project.string());
        EXPECT_EQ(toJson(summary), emptySummaryJson(project.string(), false)) << project;
    }
    // No argument and no project: the working directory.
    EXPECT_EQ(GetProjectSummary(app, "").path, app.workingFolder());
}

TEST_F(ProjectSummaryTest, ALargePubspecIsReadAndOnePastTheCapIsAProjectWhoseSummaryWasNotRead) {
    // Attaching the recorder's context lets the test wait for the line the summary writes to the
    // terminal.
    testing::PageRecorder page;
    app.setCtx(page.ctx);
    // Long, well-formed dependency lists: 1.7 MB.
    std::string large = "name: large_app\nversion: 2.0.0\ndependencies:\n";
    int count = 0;
    while (large.size() < 1'700'000) large += "  package_number_" + std::to_string(count++) + ": ^1.0.0\n";
    std::ofstream(folder.path() / "pubspec.yaml", std::ios::binary) << large;
    ProjectSummary summary = GetProjectSummary(app, folder.path().string());
    EXPECT_TRUE(summary.hasPubspec);
    EXPECT_EQ(summary.name, "large_app");
    EXPECT_EQ(summary.dependencyCount, count);
    // A summary that was read carries no summaryError key at all.
    EXPECT_FALSE(toJson(summary).contains("summaryError"));

    // One byte past the cap: still a project, with a reason instead of a summary.
    fs::create_directories(folder.path() / "huge");
    std::ofstream(folder.path() / "huge" / "pubspec.yaml", std::ios::binary) << "name: huge\n";
    // The file is grown to one byte over the cap. Its content still starts with a valid name line,
    // so the size alone causes the refusal.
    fs::resize_file(folder.path() / "huge" / "pubspec.yaml", kMaxPubspecBytes + 1);
    summary = GetProjectSummary(app, (folder.path() / "huge").string());
    // A file over the cap still counts as a pubspec, so hasPubspec is true, but every read field
    // stays empty.
    json flagged = emptySummaryJson((folder.path() / "huge").string(), true);
    flagged["summaryError"] = "pubspec.yaml is larger than 16 MiB; its summary was not read";
    EXPECT_EQ(toJson(summary), flagged);
    // The same reason must appear on the terminal with the [SYSTEM] prefix and a closing period.
    EXPECT_TRUE(page.waitForTerminal(
        "[SYSTEM] The project card shows no details: pubspec.yaml is larger than 16 MiB; its summary was not read.\n"))
        << page.terminalText();
}

}  // namespace
}  // namespace ketril
