/*
 * Checks how findServerProgram finds a language server's program and what it reports when it
 * cannot. For Dart it searches the shell's search path, then this program's own path (set here
 * through SearchPathOverride), then the dart in the Flutter SDK cache beside a flutter found on
 * the shell's path. Each failure message lists where it looked and what to do next.
 */
#include <gtest/gtest.h>

#include "language/server_program.hpp"
#include "platform/shell_dialect.hpp"
#include "tests/language/language_fixture.hpp"

namespace ketril::testing {
namespace {

// Writes a shell script that exits at once, and lets its owner execute it so the search treats it
// as runnable.
void writeProgram(const std::filesystem::path& path) {
    writeFile(path, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class LanguageServerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripts written by writeProgram need /bin/sh.
        if (onWindows()) GTEST_SKIP() << "the stand-in programs are POSIX scripts";
    }
    TempFolder folder;
    // These folders are only named here; each test creates the ones it needs, and the second test
    // never creates shellBin.
    const std::filesystem::path shellBin = folder.path() / "shell-bin";
    const std::filesystem::path ownBin = folder.path() / "own-bin";
    const std::filesystem::path flutterRoot = folder.path() / "flutter";
};

TEST_F(LanguageServerProgram, FindsDartOnTheShellsSearchPathThenOnItsOwnThenBesideFlutter) {
    std::filesystem::create_directories(shellBin);
    std::filesystem::create_directories(ownBin);
    SearchPathOverride own(ownBin.string());
    const std::string sdkDart = (flutterRoot / "bin/cache/dart-sdk/bin/dart").string();
    writeProgram(sdkDart);
    writeProgram(flutterRoot / "bin/flutter");

    // flutter on the shell's search path: its SDK's dart.
    auto beside = findServerProgram("dart", "dart", (flutterRoot / "bin").string(), "settings.json");
    ASSERT_TRUE(beside) << beside.error().message;
    EXPECT_EQ(*beside, sdkDart);

    // dart on this program's own search path wins over the SDK beside flutter.
    writeProgram(ownBin / "dart");
    EXPECT_EQ(findServerProgram("dart", "dart", (flutterRoot / "bin").string(), "settings.json").value_or(""),
              (ownBin / "dart").string());

    // And dart on the shell's search path wins over both.
    writeProgram(shellBin / "dart");
    // The list is colon-separated with shellBin first: flutter is still reachable, yet the dart in
    // shellBin must win.
    std::string shellPath = shellBin.string() + ":" + (flutterRoot / "bin").string();
    EXPECT_EQ(findServerProgram("dart", "dart", shellPath, "settings.json").value_or(""), (shellBin / "dart").string());
}

TEST_F(LanguageServerProgram, AMissingProgramSaysWhereItWasLookedForAndHowToFixIt) {
    std::filesystem::create_directories(ownBin);
    SearchPathOverride own(ownBin.string());
    const std::string advice = platform::hostShellDialect().searchPathAdvice();

    // shellBin does not exist and has no flutter in it, so the message ends with the note that
    // flutter is not there either.
    auto noFlutter = findServerProgram("dart", "dart", shellBin.string(), "settings.json");
    ASSERT_FALSE(noFlutter);
    EXPECT_EQ(noFlutter.error().message,
              "Dart analysis unavailable: dart is not on the search path (looked in the shell's search path and this "
              "program's (flutter is not there either)). " + advice + ", then restart Ketril Builder.");

    // flutter without its SDK cache (never run yet).
    writeProgram(flutterRoot / "bin/flutter");
    // flutter is found now but its SDK cache is missing, so the message names both the dart it
    // expected and the flutter it found.
    auto noSdk = findServerProgram("dart", "dart", (flutterRoot / "bin").string(), "settings.json");
    ASSERT_FALSE(noSdk);
    EXPECT_EQ(noSdk.error().message,
              "Dart analysis unavailable: dart is not on the search path (looked in the shell's search path and this "
              "program's, and " + (flutterRoot / "bin/cache/dart-sdk/bin/dart").string() + " beside " +
                  (flutterRoot / "bin/flutter").string() + "). " + advice + ", then restart Ketril Builder.");

    // A language other than Dart has no Flutter step, and the advice points to its "command" in
    // the given settings file.
    auto other = findServerProgram("c", "clangd-none", "", "/cfg/settings.json");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message,
              "The c language server cannot start: clangd-none is not on the search path (looked in the shell's search "
              "path and in this program's). Install it, or name its full path in \"command\" for \"c\" in "
              "/cfg/settings.json.");

    // A name that contains a path is checked as given, not searched for, so the message sends the
    // user to the settings file.
    auto path = findServerProgram("c", "/no/such/clangd", "", "/cfg/settings.json");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message,
              "The c language server cannot start: the program /no/such/clangd named in /cfg/settings.json does not "
              "exist or cannot be run. Correct its \"command\" there.");
}

}  // namespace
}  // namespace ketril::testing
