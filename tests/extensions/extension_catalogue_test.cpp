/*
 * Tests the extension catalogue: the four built-in extensions and their fixed command sets, and
 * GetExtensions, which puts the built-ins first and then lists valid stored .json files from the
 * configuration folder in byte order of their names. Invalid, misnamed or unreadable entries are
 * left out without failing the call, and the folder is read again on every call. The fixture's
 * ConfigHome points the configuration variable at a temporary folder, so each test's extension
 * folder is its own.
 */
#include <gtest/gtest.h>

#include "extensions/built_in_extensions.hpp"
#include "extensions/extension_catalogue.hpp"
#include "platform/user_folders.hpp"
#include "tests/extensions/extension_fixtures.hpp"

namespace ketril {
namespace {

using testing::ConfigHome;
using testing::writeBytes;

// Keeps catalogue order, so comparisons check both which ids are listed and their order.
std::vector<std::string> idsOf(const std::vector<Extension>& catalogue) {
    std::vector<std::string> ids;
    for (const auto& extension : catalogue) ids.push_back(extension.ID);
    return ids;
}

// The built-ins in the order every catalogue starts with.
const std::vector<std::string> kBuiltInIds{"ketril.flutter.essentials", "ketril.flutter.codegen", "ketril.flutter.release",
                                           "ketril.flutter.firebase"};

// The smallest file the catalogue accepts; id and name are pasted in unescaped, so callers pass no
// quotes or backslashes.
std::string validFile(const std::string& id, const std::string& name = "X") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","commands":[{"id":"c","command":"echo"}]})";
}

// Pins every built-in command field by field, so any change to a title, icon or command line fails
// here.
TEST(BuiltInExtensions, CarryTheFourCommandSets) {
    // One line per command: extension index, id, title, command line, icon, needs a project.
    const std::vector<std::string> expected{
        "0|doctor|Flutter Doctor|flutter doctor -v|fa-stethoscope|0",
        "0|devices|List Devices|flutter devices|fa-mobile-screen|0",
        "0|pub-get|Pub Get|flutter pub get|fa-download|1",
        "0|analyze|Analyze|flutter analyze|fa-magnifying-glass-chart|1",
        "0|test|Test|flutter test|fa-vial|1",
        "0|clean|Clean + Pub Get|flutter clean && flutter pub get|fa-broom|1",
        "1|build-once|Build Runner|dart run build_runner build --delete-conflicting-outputs|fa-gears|1",
        "1|watch|Build Runner Watch|dart run build_runner watch --delete-conflicting-outputs|fa-eye|1",
        "2|apk-release|Build APK|flutter build apk --release|fa-box|1",
        "2|appbundle-release|Build AppBundle|flutter build appbundle --release|fa-cubes|1",
        "2|web-release|Build Web|flutter build web --release --base-href=./|fa-globe|1",
        "2|icons|Launcher Icons|dart run flutter_launcher_icons|fa-icons|1",
        "2|splash|Native Splash|dart run flutter_native_splash:create|fa-droplet|1",
        "3|login|Firebase Login|firebase login|fa-fire|0",
        "3|configure|FlutterFire Configure|flutterfire configure|fa-sliders|1",
    };
    std::vector<Extension> builtIns = builtInExtensions();
    EXPECT_EQ(idsOf(builtIns), kBuiltInIds);
    std::vector<std::string> lines;
    // The index ties each command to its extension's position, so moving a command between sets
    // also changes its line.
    for (size_t i = 0; i < builtIns.size(); ++i) {
        const Extension& extension = builtIns[i];
        EXPECT_EQ(extension.Author, "Ketril Builder");
        EXPECT_EQ(extension.Version, "1.0.0");
        EXPECT_TRUE(extension.BuiltIn);
        EXPECT_FALSE(extension.Description.empty());
        for (const auto& c : extension.Commands) {
            EXPECT_FALSE(c.Unsupported);
            EXPECT_TRUE(c.Note.empty());
            // Joins the fields with "|" and writes RequiresProject as 1 or 0, in the same shape as
            // the expected lines.
            lines.push_back(std::to_string(i) + "|" + c.ID + "|" + c.Title + "|" + c.Command + "|" + c.Icon + "|" +
                            (c.RequiresProject ? "1" : "0"));
        }
    }
    // Whole-list equality checks the count and order of commands as well as their fields.
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(builtIns[0].Name, "Flutter Essentials");
    EXPECT_EQ(builtIns[3].Description, "Firebase and FlutterFire CLI shortcuts when those tools are installed.");
}

class ExtensionCatalogue : public ::testing::Test {
protected:
    // Declared before app, so the configuration variable already points at the temporary folder
    // when App is constructed.
    ConfigHome config;
    App app;
};

TEST_F(ExtensionCatalogue, LivesUnderTheUsersConfigurationDirectory) {
    EXPECT_EQ(extensionsDir(app), config.extensions().string());
    // The first check holds on every system; the fallback check below is POSIX only.
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows)
        GTEST_SKIP() << "an empty APPDATA falls back to the known folder, which the test cannot place";
    // An empty XDG_CONFIG_HOME counts as unset: the folder falls back to ~/.config.
    testing::EnvironmentOverride empty("XDG_CONFIG_HOME", "");
    // The override lasts for the rest of the test, so this call sees an empty variable and
    // resolves under the home directory instead.
    EXPECT_EQ(extensionsDir(app), (std::filesystem::path(platform::homeDirectory()) / ".config/KetrilBuilder/extensions").string());
}

// A missing folder and an empty one give the same result, the built-ins alone.
TEST_F(ExtensionCatalogue, IsTheBuiltInsAloneWithoutAFolder) {
    EXPECT_EQ(idsOf(GetExtensions(app)), kBuiltInIds);
    std::filesystem::create_directories(config.extensions());
    auto catalogue = GetExtensions(app);
    EXPECT_EQ(idsOf(catalogue), kBuiltInIds);
    for (const auto& extension : catalogue) EXPECT_TRUE(extension.BuiltIn);
    // A file where the folder should be is no folder either.
    std::filesystem::remove(config.extensions());
    writeBytes(config.extensions(), validFile("x"));
    EXPECT_EQ(idsOf(GetExtensions(app)), kBuiltInIds);
}

TEST_F(ExtensionCatalogue, ListsValidStoredFilesInByteOrderOfTheirNames) {
    const auto folder = config.extensions();
    writeBytes(folder / "b.json", validFile("from-b"));
    writeBytes(folder / "a.json", validFile("from-a"));
    // In byte order 'C' (0x43) sorts before 'a' (0x61), which is why "from-C" comes first among
    // stored files.
    writeBytes(folder / "C.JSON", validFile("from-C"));  // upper case sorts before lower case
    // Accepted despite the mixed-case suffix, capitalised keys and an unknown field.
    writeBytes(folder / "x.Json", R"({"ID":"from-x","Name":"X","Commands":[{"Id":"c"}],"extra":1})");
    // "builtIn": true in a stored file does not make it built-in; the loop near the end checks
    // this.
    writeBytes(folder / "z.json", R"({"id":"from-z","name":"Z","builtIn":true,"commands":[{"id":"c"}]})");
    // A stored file may reuse a built-in's id; both are listed, nothing is merged.
    writeBytes(folder / "twin.json", validFile("ketril.flutter.essentials", "Twin"));
    // Left out: wrong suffixes, a folder, and files that are not valid extensions.
    writeBytes(folder / "x.json.bak", validFile("bak"));
    writeBytes(folder / "x.txt", validFile("txt"));
    writeBytes(folder / "json", validFile("no-suffix"));
    std::filesystem::create_directories(folder / "dir.json");
    writeBytes(folder / "dir.json" / "inner.json", validFile("inner"));
    // Each of these fails for one reason: missing name, empty id, missing or empty commands, a
    // byte-order mark, a trailing comma, trailing data after the object, a numeric id.
    writeBytes(folder / "no-name.json", R"({"id":"no-name","commands":[{"id":"c"}]})");
    writeBytes(folder / "empty-id.json", R"({"id":"","name":"X","commands":[{"id":"c"}]})");
    writeBytes(folder / "no-commands.json", R"({"id":"no-commands","name":"X"})");
    writeBytes(folder / "empty-commands.json", R"({"id":"empty-commands","name":"X","commands":[]})");
    writeBytes(folder / "bom.json", "\xEF\xBB\xBF" + validFile("bom"));
    writeBytes(folder / "comma.json", R"({"id":"comma","name":"X","commands":[{"id":"c"}],})");
    writeBytes(folder / "second.json", validFile("second") + "{}");
    writeBytes(folder / "number.json", R"({"id":5,"name":"X","commands":[{"id":"c"}]})");
    // A FIFO must not block the listing; Windows has none in its file system.
    if (platform::hostOperatingSystem() != platform::OperatingSystem::Windows) {
        // Reading a FIFO with nobody writing would block, so the listing must skip it without
        // opening it for reading.
        ASSERT_TRUE(testing::makeFifo(folder / "pipe.json"));
    }

    auto catalogue = GetExtensions(app);
    std::vector<std::string> expected = kBuiltInIds;
    // Only six stored files survive, ordered by file name: C.JSON, a.json, b.json, twin.json,
    // x.Json, z.json.
    expected.insert(expected.end(), {"from-C", "from-a", "from-b", "ketril.flutter.essentials", "from-x", "from-z"});
    EXPECT_EQ(idsOf(catalogue), expected);
    // Index 4 onward are the stored files, none of which may be built-in.
    for (size_t i = 4; i < catalogue.size(); ++i) EXPECT_FALSE(catalogue[i].BuiltIn) << catalogue[i].ID;
    // Index 8 is x.Json's "from-x", whose command used the capitalised "Id" key.
    EXPECT_EQ(catalogue[8].Commands[0].ID, "c");
}

// Rewriting or deleting the file between calls shows at once, so nothing is cached between them.
TEST_F(ExtensionCatalogue, ReadsTheFolderAfreshAtEveryCall) {
    const auto file = config.extensions() / "a.json";
    writeBytes(file, validFile("first"));
    EXPECT_EQ(GetExtensions(app).back().ID, "first");
    writeBytes(file, validFile("second"));
    EXPECT_EQ(GetExtensions(app).back().ID, "second");
    std::filesystem::remove(file);
    // Four entries means the built-ins alone once the stored file is gone.
    EXPECT_EQ(GetExtensions(app).size(), 4u);
}

}  // namespace
}  // namespace ketril
