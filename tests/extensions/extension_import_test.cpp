/*
 * Tests how extension ids become file names, how InstallExtensionFromFile installs the file a
 * dialog picks, and how extensionFromVSIX turns a VSIX package into an extension. ExtensionInstall
 * gives App the context of a PageRecorder, whose dialog answers with a queued path; an unanswered
 * dialog acts as a cancel. Stored files go to the ConfigHome extensions folder, and every refusal
 * test checks that this folder is never created and that no terminal text appears. VSIX cases
 * build archives with libarchive or byte by byte through zipBytes, which allows a central
 * directory in a different order from the data, and damage some of them after writing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/terminal_events.hpp"
#include "extensions/extension_catalogue.hpp"
#include "extensions/extension_import.hpp"
#include "extensions/vsix_package.hpp"
#include "tests/extensions/extension_fixtures.hpp"

namespace ketril {
namespace {

using testing::ConfigHome;
using testing::folderNames;
using testing::onWindows;
using testing::PageRecorder;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;
using testing::writeZip;
using testing::zipBytes;
using testing::ZipCompression;
using testing::ZipEntry;

// Each case pairs an id with the file name it must give.
TEST(ExtensionFileName, ReplacesWhatAFileNameCannotHoldAndTrimsWhiteSpace) {
    // Path and shell characters and NUL become "_", the dots of "../.." stay but lose their
    // slashes, white space (Unicode included) is trimmed only at the ends, a blank id gives
    // "extension", and non-ASCII or invalid UTF-8 bytes pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"my/ext:1", "my_ext_1"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"//", "__"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {std::string("a\0b", 3), "a_b"},
        {"Cool: Tool", "Cool_ Tool"},
        {"  \t inner  space \xE3\x80\x80", "inner  space"},
        {"   ", "extension"},
        {"", "extension"},
        {"Ünï.Code\xff", "Ünï.Code\xff"},
    };
    // The id is streamed on failure to show which case broke.
    for (const auto& [id, name] : cases) EXPECT_EQ(sanitizeExtensionFileName(id), name) << id;
}

class ExtensionInstall : public ::testing::Test {
protected:
    // The context must be set before any install, so the dialog and terminal events go to this
    // recorder.
    ExtensionInstall() { app.setCtx(page.ctx); }

    // Installs `file` as if the user had picked it.
    Result<std::optional<Extension>> install(const std::filesystem::path& file) {
        // Queues the answer for the next dialog, so InstallExtensionFromFile receives this path as
        // if picked.
        page.dialogs.answer(file.string());
        return InstallExtensionFromFile(app);
    }

    // Source files live in their own temporary folder, apart from the configuration folder under
    // test.
    std::filesystem::path fileNamed(const std::string& name, const std::string& bytes) {
        writeBytes(files.path() / name, bytes);
        return files.path() / name;
    }

    ConfigHome config;
    TempFolder files;
    PageRecorder page;
    App app;
};

// No answer is queued, so the dialog cancels: success holding no extension, with no folder created
// and no terminal output.
TEST_F(ExtensionInstall, CancellingTheDialogGivesNullAndChangesNothing) {
    auto installed = InstallExtensionFromFile(app);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_FALSE(installed->has_value());
    // One dialog, titled like this, offers three filters in this order: both kinds, then JSON
    // alone, then VSIX alone.
    EXPECT_EQ(page.dialogs.titlesAsked(), std::vector<std::string>{"Install Ketril Builder Extension"});
    ASSERT_EQ(page.dialogs.filtersAsked().size(), 3u);
    EXPECT_EQ(page.dialogs.filtersAsked()[0].displayName, "Extensions (*.json;*.vsix)");
    EXPECT_EQ(page.dialogs.filtersAsked()[0].pattern, "*.json;*.vsix");
    EXPECT_EQ(page.dialogs.filtersAsked()[1].displayName, "Ketril Builder Extension (*.json)");
    EXPECT_EQ(page.dialogs.filtersAsked()[1].pattern, "*.json");
    EXPECT_EQ(page.dialogs.filtersAsked()[2].displayName, "VS Code Extension (*.vsix)");
    EXPECT_EQ(page.dialogs.filtersAsked()[2].pattern, "*.vsix");
    EXPECT_FALSE(std::filesystem::exists(config.path() / "KetrilBuilder"));
    EXPECT_EQ(page.terminalText(), "");
}

// The stored copy must equal these bytes exactly, tabs, key order, an unknown "extra" and
// "builtIn": true included.
TEST_F(ExtensionInstall, StoresAJsonFileByteForByteUnderItsSanitisedId) {
    const std::string bytes = "{\n\t\"extra\": [1, 2],\n\t\"builtIn\": true,\n\t\"id\": \"my/ext:1\", \"name\": \"X\",\n"
                              "\t\"commands\": [{\"id\": \"go\", \"command\": \"echo go\"}]\n}\n";
    auto installed = install(fileNamed("mine.json", bytes));
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_TRUE(installed->has_value());
    EXPECT_EQ((*installed)->ID, "my/ext:1");
    EXPECT_EQ((*installed)->Name, "X");
    // The file says builtIn true, yet the installed record is not built-in.
    EXPECT_FALSE((*installed)->BuiltIn);
    // Named after the sanitised id "my/ext:1", not after the picked file mine.json.
    EXPECT_EQ(folderNames(config.extensions()), std::vector<std::string>{"my_ext_1.json"});
    EXPECT_EQ(readBytes(config.extensions() / "my_ext_1.json"), bytes);
    EXPECT_EQ(page.terminalEvents(), std::vector<std::string>{">> [EXTENSION] Installed: X\n"});

    auto catalogue = GetExtensions(app);
    // Five: the four built-ins plus the newly stored file.
    ASSERT_EQ(catalogue.size(), 5u);
    EXPECT_EQ(catalogue.back().ID, "my/ext:1");
    EXPECT_FALSE(catalogue.back().BuiltIn);
}

// "a/b" and "a:b" both sanitise to "a_b", so the later install overwrites the earlier file instead
// of adding a second one.
TEST_F(ExtensionInstall, IdsThatGiveOneFileNameShareOneFile) {
    auto json = [](const std::string& id, const std::string& name) {
        return R"({"id":")" + id + R"(","name":")" + name + R"(","commands":[{"id":"c","command":"x"}]})";
    };
    ASSERT_TRUE(install(fileNamed("one.json", json("a/b", "First"))));
    ASSERT_TRUE(install(fileNamed("two.json", json("a:b", "Second"))));
    // Installing the same file again still leaves one file.
    ASSERT_TRUE(install(fileNamed("two.json", json("a:b", "Second"))));
    // Any other suffix, or none, is read as JSON too.
    ASSERT_TRUE(install(fileNamed("blank.zip", json("   ", "Blank"))));
    // With no suffix at all the file is also read as JSON; its climbing id stays inside the folder
    // as ".._.._outside.json".
    ASSERT_TRUE(install(fileNamed("climb", json("../../outside", "Climb"))));
    EXPECT_EQ(folderNames(config.extensions()),
              (std::vector<std::string>{".._.._outside.json", "a_b.json", "extension.json"}));
    EXPECT_EQ(readBytes(config.extensions() / "a_b.json"), json("a:b", "Second"));
    // Nothing was written beside the extensions folder's parents.
    EXPECT_FALSE(std::filesystem::exists(config.path() / "outside.json"));
}

TEST_F(ExtensionInstall, RefusedJsonFilesNeverCreateTheFolder) {
    // Each message is checked as a prefix, since the reader may add details after it.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":"x","name":"X"})", "invalid extension: id, name, and commands are required"},
        {R"({"id":"x","name":"X","commands":[]})", "invalid extension: id, name, and commands are required"},
        {R"({"name":"X","commands":[{"id":"c"}]})", "invalid extension: id, name, and commands are required"},
        {R"({"id":"x","commands":[{"id":"c"}]})", "invalid extension: id, name, and commands are required"},
        {R"({"id":"x","name":"X","commands":[{"id":"c"}]}, )", "invalid JSON: parse error"},
        {R"({"id":"x","name":"X","commands":[{"id":"c","unsupported":"no"}]})",
         R"(invalid JSON: "commands[].unsupported" must be true or false, not text)"},
    };
    for (const auto& [bytes, message] : cases) {
        auto installed = install(fileNamed("bad.json", bytes));
        ASSERT_FALSE(installed) << bytes;
        EXPECT_EQ(installed.error().message.find(message), 0u) << installed.error().message;
    }
    // The wording of a missing file comes from the platform, so only the harness's expected
    // fragment is looked for.
    auto missing = install(files.path() / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find(testing::missingFileMessage()), std::string::npos) << missing.error().message;
    // The source folder itself is picked as the file to install.
    auto folder = install(files.path());
    ASSERT_FALSE(folder);
    // Windows words this one by its own error code (and Wine otherwise again).
    if (!onWindows()) {
        EXPECT_NE(folder.error().message.find("Is a directory"), std::string::npos) << folder.error().message;
    }

    // None of the refusals above created the configuration subfolder or printed anything.
    EXPECT_FALSE(std::filesystem::exists(config.path() / "KetrilBuilder"));
    EXPECT_EQ(page.terminalText(), "");
}

TEST_F(ExtensionInstall, ReportsTheFileSystemWhenTheFileCannotBeStored) {
    const std::string json = R"({"id":"x","name":"X","commands":[{"id":"c","command":"x"}]})";
    // The stored file's name is taken by a folder: the rename fails and no temporary file stays.
    std::filesystem::create_directories(config.extensions() / "x.json");
    auto blocked = install(fileNamed("x.json", json));
    ASSERT_FALSE(blocked);
    // Windows words these by its own error codes (and Wine otherwise again).
    if (!onWindows()) {
        EXPECT_NE(blocked.error().message.find("x.json: Is a directory"), std::string::npos) << blocked.error().message;
    }
    // Only the blocking folder remains: no temporary file from the failed store is left next to
    // it.
    EXPECT_EQ(folderNames(config.extensions()), std::vector<std::string>{"x.json"});

    // The configuration directory is a file: the folder cannot be made.
    std::filesystem::remove_all(config.path() / "KetrilBuilder");
    writeBytes(config.path() / "KetrilBuilder", "not a folder");
    // Reuses the x.json source written by the previous install; it is valid, so only making the
    // folder can fail.
    auto noFolder = install(files.path() / "x.json");
    ASSERT_FALSE(noFolder);
    if (!onWindows()) {
        EXPECT_NE(noFolder.error().message.find("Not a directory"), std::string::npos) << noFolder.error().message;
    }
    EXPECT_EQ(page.terminalText(), "");
}

// Wraps fields in braces, so an empty string gives the empty object "{}".
std::string manifest(const std::string& fields) { return "{" + fields + "}"; }

// One line per command: id, title, icon.
std::vector<std::string> commandLines(const Extension& extension) {
    std::vector<std::string> lines;
    for (const auto& command : extension.Commands) lines.push_back(command.ID + "|" + command.Title + "|" + command.Icon);
    return lines;
}

// One conversion case: the package's file name, its manifest, and the id, name and command lines
// expected.
struct Conversion {
    std::string fileName;
    std::string manifest;
    std::string id;
    std::string name;
    std::vector<std::string> commands;
};

// The id is "vsix." plus publisher "." name, an empty part keeping its dot ("vsix..n") and a lone
// publisher giving "vsix.p"; the name is displayName, then name, then the file stem; commands with
// no command id are dropped and a missing title becomes the id; with nothing usable one "info"
// entry is added.
TEST(VsixConversion, TakesIdentityAndCommandsFromTheManifest) {
    const std::string info = "info|Imported VSIX|fa-circle-info";
    const Conversion cases[] = {
        {"tool.vsix",
         manifest(R"("publisher":"p","name":"n","displayName":"N","contributes":{"commands":[
                     {"command":"p.run","title":"Run"},{"command":"p.other"},{"title":""}]})"),
         "vsix.p.n", "N", {"p.run|Run|fa-code", "p.other|p.other|fa-code"}},
        {"tool.vsix", manifest(R"("publisher":"p")"), "vsix.p", "tool", {info}},
        {"tool.vsix", manifest(R"("name":"n")"), "vsix..n", "n", {info}},
        {"pack-1.0.vsix", manifest(""), "vsix.pack-1.0", "pack-1.0", {info}},
        {"pack-1.0.vsix", manifest(R"("displayName":"Cool: Tool")"), "vsix.Cool_ Tool", "Cool: Tool", {info}},
        {"tool.vsix", manifest(R"("publisher":"..","name":".","displayName":"D")"), "vsix.D", "D", {info}},
        {"tool.vsix", manifest(R"("publisher":".Pub.","name":"Nm..")"), "vsix..Pub..Nm", "Nm..", {info}},
        {"tool.vsix", manifest(R"("contributes":{"commands":[{"command":"","title":""}]})"), "vsix.tool", "tool", {info}},
        // Commands, then snippets, then themes, whatever the manifest's order.
        {"tool.vsix",
         manifest(R"("name":"n","contributes":{
                     "themes":[{"label":"Dark","path":"./t.json"},{"path":"./u.json"}],
                     "snippets":[{"language":"dart","path":"./snippets/dart.json"},{"path":"./any.json"},
                                 {"language":"straße ïx","path":"p"}],
                     "commands":[{"command":"c"}],
                     "extra":{"x":[1,2,3]}})"),
         "vsix..n", "n",
         {"c|c|fa-code", "snippet:./snippets/dart.json|DART Snippets|fa-file-code", "snippet:./any.json|Snippets|fa-file-code",
          "snippet:p|STRAßE ÏX Snippets|fa-file-code", "theme:./t.json|Dark|fa-palette", "theme:./u.json|Theme|fa-palette"}},
    };
    // All cases share one folder; cases with the same file name overwrite the package in turn.
    TempFolder folder;
    // Each package holds just extension/package.json, so only the manifest varies between cases.
    for (const auto& conversion : cases) {
        auto path = folder.path() / conversion.fileName;
        writeZip(path, {{"extension/package.json", conversion.manifest}});
        auto extension = extensionFromVSIX(path.string());
        ASSERT_TRUE(extension) << conversion.manifest << ": " << extension.error().message;
        EXPECT_EQ(extension->ID, conversion.id) << conversion.manifest;
        EXPECT_EQ(extension->Name, conversion.name) << conversion.manifest;
        EXPECT_EQ(commandLines(*extension), conversion.commands) << conversion.manifest;
        EXPECT_FALSE(extension->BuiltIn);
        // Every converted entry is marked unsupported, needs no project and has no command line to
        // run.
        for (const auto& command : extension->Commands) {
            EXPECT_TRUE(command.Unsupported);
            EXPECT_FALSE(command.RequiresProject);
            EXPECT_EQ(command.Command, "");
        }
    }
}

// Description, author (the publisher) and version come from the manifest, and each kind of entry
// gets its own note.
TEST(VsixConversion, FillsTheRecordAndTheNotes) {
    TempFolder folder;
    auto path = folder.path() / "full.vsix";
    writeZip(path, {{"extension/package.json",
                     manifest(R"("publisher":"p","name":"n","description":"Does things","version":"1.2.3",
                               "contributes":{"commands":[{"command":"p.run","title":"Run"}],
                               "snippets":[{"language":"dart","path":"s"}],"themes":[{"label":"T","path":"t"}]})")}});
    auto extension = extensionFromVSIX(path.string());
    ASSERT_TRUE(extension) << extension.error().message;
    EXPECT_EQ(extension->Description, "Does things");
    EXPECT_EQ(extension->Author, "p");
    EXPECT_EQ(extension->Version, "1.2.3");
    ASSERT_EQ(extension->Commands.size(), 3u);
    EXPECT_EQ(extension->Commands[0].Note,
              "This is a VS Code API command. Ketril Builder imported the extension metadata, but cannot execute VS Code "
              "extension-host commands yet.");
    EXPECT_EQ(extension->Commands[1].Note, "Snippet metadata was detected. A snippet browser can be added on top of this importer.");
    EXPECT_EQ(extension->Commands[2].Note, "Theme metadata was detected. Ketril Builder theme conversion is not enabled yet.");

    // Writing again replaces the package with one that has no contributions at all.
    writeZip(path, {{"extension/package.json", manifest(R"("name":"n")")}});
    auto bare = extensionFromVSIX(path.string());
    ASSERT_TRUE(bare);
    // The only entry is the info one, whose note says nothing usable was found.
    EXPECT_EQ(bare->Commands[0].Note,
              "This VSIX was imported for catalog visibility, but it did not expose compatible commands.");
}

// The manifest must be a package.json inside the extension folder at any depth, with either slash;
// the first one listed wins even in node_modules, and an empty one is skipped.
TEST(VsixConversion, TakesTheFirstManifestInCentralDirectoryOrder) {
    const std::string outer = manifest(R"("publisher":"p","name":"outer")");
    const std::string nested = manifest(R"("publisher":"p","name":"nested")");
    struct Case {
        std::vector<ZipEntry> entries;
        ZipCompression compression;
        std::string id;  // empty: no manifest is found
    };
    // Cases cover deflated and stored entries, a backslash path, a nested manifest listed first, a
    // manifest at the top level, one only under other/, and names that merely look alike.
    const Case cases[] = {
        {{{"extension/readme.md", "hi"}, {"extension/package.json", outer}}, ZipCompression::Deflate, "vsix.p.outer"},
        {{{"extension/package.json", outer}}, ZipCompression::Store, "vsix.p.outer"},
        {{{"extension\\package.json", outer}}, ZipCompression::Deflate, "vsix.p.outer"},
        {{{"extension/node_modules/dep/package.json", nested}, {"extension/package.json", outer}}, ZipCompression::Deflate,
         "vsix.p.nested"},
        {{{"package.json", outer}}, ZipCompression::Deflate, ""},
        {{{"extension/package.json", ""}, {"other/package.json", outer}}, ZipCompression::Deflate, ""},
        {{{"extension/package.jsonx", outer}, {"extension/mypackage.json", outer}}, ZipCompression::Deflate, ""},
    };
    TempFolder folder;
    // Each case gets its own numbered file so a failure names its index.
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto path = folder.path() / ("case" + std::to_string(i) + ".vsix");
        writeZip(path, cases[i].entries, cases[i].compression);
        auto extension = extensionFromVSIX(path.string());
        if (cases[i].id.empty()) {
            ASSERT_FALSE(extension) << i;
            EXPECT_EQ(extension.error().message, "package.json not found in VSIX") << i;
        } else {
            ASSERT_TRUE(extension) << i << ": " << extension.error().message;
            EXPECT_EQ(extension->ID, cases[i].id) << i;
        }
    }
}

// zipBytes lets the data order and the central directory order differ, so these cases show which
// of the two the reader follows.
TEST(VsixConversion, WalksTheCentralDirectoryNotTheFileOrder) {
    const ZipEntry first{"extension/package.json", manifest(R"("publisher":"p","name":"first")")};
    const ZipEntry second{"extension/sub/package.json", manifest(R"("publisher":"p","name":"second")")};
    struct Case {
        std::vector<ZipEntry> entries;  // in the order their data lies in the file
        std::vector<size_t> centralOrder;
        std::string id;  // empty: no manifest is found
    };
    // The id follows whichever manifest the central directory lists first, whatever order the data
    // lies in.
    const Case cases[] = {
        {{first, second}, {0, 1}, "vsix.p.first"},
        {{first, second}, {1, 0}, "vsix.p.second"},
        {{second, first}, {1, 0}, "vsix.p.first"},
        {{}, {}, ""},  // a bare end record
    };
    TempFolder folder;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto path = folder.path() / ("case" + std::to_string(i) + ".vsix");
        writeBytes(path, zipBytes(cases[i].entries, cases[i].centralOrder));
        auto extension = extensionFromVSIX(path.string());
        if (cases[i].id.empty()) {
            // Confirms the no-entry case really is the bare end record before checking the
            // refusal.
            EXPECT_EQ(std::filesystem::file_size(path), 22u);
            ASSERT_FALSE(extension) << i;
            EXPECT_EQ(extension.error().message, "package.json not found in VSIX") << i;
        } else {
            ASSERT_TRUE(extension) << i << ": " << extension.error().message;
            EXPECT_EQ(extension->ID, cases[i].id) << i;
        }
    }
}

// The upper-case .VSIX suffix still selects conversion.
TEST_F(ExtensionInstall, StoresAConvertedPackageAsWrittenJson) {
    auto path = files.path() / "Tool.VSIX";
    writeZip(path, {{"extension/package.json",
                     manifest(R"("publisher":"p","name":"n","displayName":"N <&>","contributes":{"commands":[{"command":"p.run","title":"Run"}]})")}});
    auto installed = install(path);
    ASSERT_TRUE(installed) << installed.error().message;
    ASSERT_TRUE(installed->has_value());
    EXPECT_EQ((*installed)->ID, "vsix.p.n");
    EXPECT_EQ(folderNames(config.extensions()), std::vector<std::string>{"vsix.p.n.json"});
    const std::string stored = readBytes(config.extensions() / "vsix.p.n.json");
    // A converted package is stored as encodeExtension's text of the record, not as the package
    // bytes.
    EXPECT_EQ(stored, encodeExtension(**installed));
    EXPECT_NE(stored.find("\"name\": \"N \\u003c\\u0026\\u003e\""), std::string::npos) << stored;
    EXPECT_EQ(page.terminalEvents(), std::vector<std::string>{">> [EXTENSION] Installed: N <&>\n"});
    EXPECT_EQ(GetExtensions(app).back().Commands[0].ID, "p.run");
}

// Flips bytes in the middle of the first entry's stored data.
void damageFirstEntryData(const std::filesystem::path& path) {
    std::string bytes = readBytes(path);
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    auto byteAt = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at])); };
    // The local header is 30 bytes, then the name and the extra field, whose lengths it gives.
    size_t data = 30 + (byteAt(26) | byteAt(27) << 8) + (byteAt(28) | byteAt(29) << 8);
    // XOR with 0x5A flips bits in 40 bytes starting 20 bytes into the data, keeping headers intact
    // so only the data is wrong.
    for (size_t i = data + 20; i < data + 60; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    writeBytes(path, bytes);
}

// Makes the central directory claim that every entry inflates to `size` bytes.
void understateSizes(const std::filesystem::path& path, std::uint32_t size) {
    std::string bytes = readBytes(path);
    // Each central directory header starts with PK\1\2; its uncompressed-size field sits 24 bytes
    // in, written little-endian, so 100 becomes 64 00 00 00.
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
        for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    writeBytes(path, bytes);
}

TEST_F(ExtensionInstall, RefusesDamagedOrOversizedPackagesWithoutTouchingTheDisk) {
    // The long description gives the entry enough data for truncation and damage to hit it.
    const std::string valid = manifest(R"("publisher":"p","name":"n","description":")" + std::string(4000, 'x') + R"(")");
    // Inflates to just over 16 MiB from a few kilobytes.
    const std::string huge = "{" + std::string(kMaxManifestBytes, ' ') + "}";
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string message;  // how the message begins; empty: any message of the archive reader
    };
    const Case cases[] = {
        {"text.vsix", [](const auto& p) { writeBytes(p, "just some text, not an archive"); }, ""},
        {"empty.vsix", [](const auto& p) { writeBytes(p, ""); }, ""},
        {"truncated.vsix",
         [&](const auto& p) {
             writeZip(p, {{"extension/package.json", valid}});
             std::string bytes = readBytes(p);
             writeBytes(p, bytes.substr(0, bytes.size() / 2));
         },
         ""},
        {"damaged.vsix",
         [&](const auto& p) {
             writeZip(p, {{"extension/package.json", valid}});
             damageFirstEntryData(p);
         },
         ""},
        {"not-json.vsix", [](const auto& p) { writeZip(p, {{"extension/package.json", "{name: n}"}}); }, "invalid JSON: parse error"},
        {"wrong-type.vsix",
         [](const auto& p) { writeZip(p, {{"extension/package.json", R"({"contributes":{"commands":{}}})"}}); },
         R"(invalid JSON: "contributes.commands" must be an array, not an object)"},
        {"wrong-title.vsix",
         [](const auto& p) { writeZip(p, {{"extension/package.json", R"({"contributes":{"commands":[{"title":1}]}})"}}); },
         R"(invalid JSON: "contributes.commands[].title" must be text, not a number)"},
        {"huge.vsix", [&](const auto& p) { writeZip(p, {{"extension/package.json", huge}}); },
         "package.json in VSIX is larger than 16 MiB"},
        {"lying.vsix",
         [&](const auto& p) {
             writeZip(p, {{"extension/package.json", huge}});
             understateSizes(p, 100);
         },
         "package.json in VSIX is larger than 16 MiB"},
    };
    // Every case must fail, each from its own file in the source folder.
    for (const auto& c : cases) {
        auto path = files.path() / c.name;
        c.make(path);
        auto installed = install(path);
        ASSERT_FALSE(installed) << c.name;
        const std::string& message = installed.error().message;
        EXPECT_FALSE(message.empty()) << c.name;
        if (c.message.empty()) {
            // For reader failures the exact wording is left open, but it must not be the not-found
            // message, so the reader's error is what gets reported.
            EXPECT_NE(message, "package.json not found in VSIX") << c.name;
        } else {
            // Expected messages must start the text, since details may follow.
            EXPECT_EQ(message.find(c.message), 0u) << c.name << " gave " << message;
        }
    }
    // No refused package created the extension folder or printed anything.
    EXPECT_FALSE(std::filesystem::exists(config.path() / "KetrilBuilder"));
    EXPECT_EQ(page.terminalText(), "");
}

}  // namespace
}  // namespace ketril
