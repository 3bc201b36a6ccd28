/*
 * Drives the workspace operations through the real catalogue and dispatcher: folder trees, file
 * create, read, save, delete and rename, editor reads and the project summary. Each test works in
 * its own temporary folder, and at() turns a relative name into a path inside it. The tests check
 * the JSON the page receives: nested tree objects, null for unreadable paths and cancelled
 * dialogs, and error texts built from the path and the system's message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/bridge.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::PageRecorder;

// The workspace operations as the page reaches them: through the catalogue and the
// dispatcher, with replies read back from the outbound queue.
class WorkspaceBridgeTest : public ::testing::Test {
protected:
    WorkspaceBridgeTest() { app.setCtx(page.ctx); }

    json call(const std::string& op, const json& args) {
        // Ids start at 1 in each test, which literal replies such as ids 2 and 3 rely on.
        const std::int64_t id = ++m_lastId;
        dispatcher.receive(json{{"id", id}, {"op", op}, {"args", args}}.dump());
        json reply = page.waitForReply(id);
        EXPECT_FALSE(reply.is_null()) << op;
        return reply;
    }

    // at("") names the folder itself, used as the parent folder for new files.
    std::string at(const std::string& relative) const { return (folder.path() / relative).string(); }

    testing::TempFolder folder;
    PageRecorder page;
    App app;
    Catalogue catalogue = buildCatalogue();
    Dispatcher dispatcher{app, catalogue, page.queue};

private:
    std::int64_t m_lastId = 0;
};

TEST_F(WorkspaceBridgeTest, RegistersEveryOperationWithItsParameterCount) {
    const std::pair<const char*, size_t> expected[] = {
        {"OpenFolder", 0}, {"RefreshFolder", 1}, {"CreateNewFile", 2}, {"CreateNewFolder", 2},
        {"DeleteItem", 1}, {"RenameItem", 2},    {"ReadFile", 1},      {"SaveFile", 2},
        {"OpenProjectDirectory", 1}, {"GetProjectSummary", 1}, {"ListFolder", 1}, {"ListProjectFiles", 1},
        {"ReadFileForEditor", 1}, {"OpenFolderToDepth", 1}, {"RefreshFolderToDepth", 2},
    };
    for (const auto& [name, count] : expected) {
        const Operation* operation = catalogue.find(name);
        ASSERT_NE(operation, nullptr) << name;
        EXPECT_EQ(operation->parameterCount, count) << name;
    }
    // Helper functions are not reachable from the page.
    for (const char* internal : {"readDir", "openDirectory"}) EXPECT_EQ(catalogue.find(internal), nullptr) << internal;
}

TEST_F(WorkspaceBridgeTest, TreesTravelAsNestedObjectsWithNullForNoChildren) {
    fs::create_directories(at("p/empty"));
    std::ofstream(at("p/a.txt")) << "a";
    // A braced single path converts to a one-element JSON array of arguments.
    json reply = call("RefreshFolder", {at("p")});
    // Built as JSON, not as text: a Windows path's backslashes would be escapes in text.
    const json expected = {{"name", "p"}, {"path", at("p")}, {"isDir", true}, {"children", json::array({
        {{"name", "a.txt"}, {"path", (fs::path(at("p")) / "a.txt").string()}, {"isDir", false}, {"children", nullptr}},
        {{"name", "empty"}, {"path", (fs::path(at("p")) / "empty").string()}, {"isDir", true}, {"children", nullptr}},
    })}};
    // Children are sorted by name, a.txt before empty, and files and empty folders alike have null
    // children.
    EXPECT_EQ(reply["v"], expected);
    // A path that cannot be read, and a cancelled folder dialog, resolve with null.
    EXPECT_EQ(call("RefreshFolder", {at("missing")}), json::parse(R"({"k":"r","id":2,"ok":true,"v":null})"));
    EXPECT_EQ(call("OpenFolder", json::array()), json::parse(R"({"k":"r","id":3,"ok":true,"v":null})"));
}

TEST_F(WorkspaceBridgeTest, TheTreeToADepthStaysSmallWithALinkToTheWholeFileSystem) {
    // The test is skipped where symbolic links cannot be made.
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    fs::create_directories(at("p/lib/src"));
    std::ofstream(at("p/lib/main.dart")) << "";
    // A link to the file system root would make an unlimited tree enormous; the depth limit keeps
    // it small.
    fs::create_directory_symlink("/", at("p/root"));
    json reply = call("RefreshFolderToDepth", {at("p"), "2"});
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply;
    // The linked folder is not followed: it is marked unread, with null children.
    EXPECT_EQ(reply["v"]["children"][1], json::parse(R"({"name":"root","path":")" + at("p/root") +
                                                     R"(","isDir":true,"children":null,"unread":true})"));
    // lib/src sits at the second level, the limit, so its contents are not read and it is marked
    // unread.
    EXPECT_EQ(reply["v"]["children"][0]["children"][1]["unread"], true);  // lib/src
    // The whole reply staying under 1000 bytes shows nothing below the link was read.
    EXPECT_LT(reply.dump().size(), 1000u);

    // The depth must be a whole number, and text is refused with the value quoted.
    EXPECT_EQ(call("RefreshFolderToDepth", {at("p"), "two"})["err"], "invalid depth: two");
    EXPECT_EQ(call("RefreshFolderToDepth", {at("missing"), "2"})["v"], nullptr);
    EXPECT_EQ(call("OpenFolderToDepth", {"2"})["v"], nullptr);  // the dialog is cancelled
}

TEST_F(WorkspaceBridgeTest, FileOperationsResolveWithNoValueOrRejectWithTheMessage) {
    json created = call("CreateNewFile", {at(""), "a.txt"});
    EXPECT_EQ(created["ok"], true);
    // CreateNewFile has no result, so the reply has no v key.
    EXPECT_FALSE(created.contains("v"));
    EXPECT_EQ(call("SaveFile", {at("a.txt"), "caf\xC3\xA9\n"})["ok"], true);
    EXPECT_EQ(call("ReadFile", {at("a.txt")})["v"], "caf\xC3\xA9\n");

    json again = call("CreateNewFile", {at(""), "a.txt"});
    // Creating a file that exists fails with "open", the path and the system's message, and the
    // reply has exactly these four keys.
    EXPECT_EQ(again, json({{"k", "r"}, {"id", again["id"]}, {"ok", false}, {"err", "open " + at("a.txt") + ": File exists"}}));
    EXPECT_EQ(call("ReadFile", {at("none")})["err"], "open " + at("none") + ": " + testing::missingFileMessage());
    // A null argument reads as empty text: saving to no path writes nothing.
    EXPECT_EQ(call("SaveFile", {nullptr, "x"})["ok"], true);
    EXPECT_EQ(call("DeleteItem", {at("a.txt")})["ok"], true);
    EXPECT_FALSE(fs::exists(at("a.txt")));
}

TEST_F(WorkspaceBridgeTest, AFileThatIsNotUtf8IsRefusedInsteadOfArrivingReEncoded) {
    // \x89 cannot start a UTF-8 sequence, so ReadFile refuses the file instead of converting it.
    std::ofstream(at("image.png"), std::ios::binary) << "\x89PNG\r\n";
    json reply = call("ReadFile", {at("image.png")});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["err"], at("image.png") + " is not UTF-8 text; it was not opened so that saving cannot change its bytes");
}

TEST_F(WorkspaceBridgeTest, TheEditorsReadSaysWhetherTheFileIsTextLatin1OrBinary) {
    std::ofstream(at("a.txt"), std::ios::binary) << "caf\xC3\xA9\n";
    std::ofstream(at("latin1.txt"), std::ios::binary) << "caf\xE9\n";
    // The explicit length of 10 keeps the two zero bytes where a C string would end.
    std::ofstream(at("image.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0", 10);
    EXPECT_EQ(call("ReadFileForEditor", {at("a.txt")})["v"], json({{"kind", "text"}, {"text", "caf\xC3\xA9\n"}, {"size", 6}}));
    // The one-byte Latin-1 é is converted to UTF-8 for display, while size reports the 5 bytes on
    // disk, not the 6 of the converted text.
    EXPECT_EQ(call("ReadFileForEditor", {at("latin1.txt")})["v"],
              json({{"kind", "notUtf8"}, {"text", "caf\xC3\xA9\n"}, {"size", 5}}));
    // The zero bytes mark the file binary, so no text is sent, only its size.
    EXPECT_EQ(call("ReadFileForEditor", {at("image.png")})["v"], json({{"kind", "binary"}, {"text", ""}, {"size", 10}}));
    EXPECT_EQ(call("ReadFileForEditor", {at("none")})["err"], "open " + at("none") + ": " + testing::missingFileMessage());
}

TEST_F(WorkspaceBridgeTest, TheSummaryCarriesAllEightKeys) {
    json summary = call("GetProjectSummary", {at("")})["v"];
    // Even a folder with no project in it gets all eight keys, with no pubspec and zero
    // dependencies.
    EXPECT_EQ(summary.size(), 8u);
    EXPECT_EQ(summary["hasPubspec"], false);
    EXPECT_EQ(summary["dependencyCount"], 0);
}

}  // namespace
}  // namespace ketril
