/*
 * Tests archiveName's choice of archive kind and folder name, and extractArchive on real archives
 * that the fixture writes with libarchive. Each extraction test writes an archive into a temporary
 * folder and unpacks it into root, a subfolder of that same folder. It then checks root, a sibling
 * outside folder and the temporary folder itself. A refusal counts only if the result fails and
 * the disk shows it: nothing appears outside root, and files that were in root before stay while
 * the archive's own entries are taken back. Cases that need symbolic links, xz or Windows path
 * rules are skipped or added depending on the platform.
 */
#include <gtest/gtest.h>

#include "installer/archive_extraction.hpp"
#include "platform/paths.hpp"
#include "tests/installer/archive_fixture.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveFormat;
using testing::fileItem;
using testing::folderItem;
using testing::hardlinkItem;
using testing::onWindows;
using testing::symlinkItem;

TEST(ArchiveName, TheSuffixDecidesTheKindAndTheFolderName) {
    struct Case {
        const char* fileName;
        ArchiveKind kind;
        const char* stem;
    };
    // Suffixes match whatever their case (".ZIP", ".TAR.GZ"), and the stem is the name with the
    // whole suffix removed, so "a.b.zip" keeps "a.b". A separator after the suffix, an unknown
    // suffix, or a stem that would be empty or only dots gives kind None and an empty stem.
    const Case cases[] = {
        {"flutter_win.zip", ArchiveKind::Zip, "flutter_win"},
        {"Flutter.ZIP", ArchiveKind::Zip, "Flutter"},
        {"a.b.zip", ArchiveKind::Zip, "a.b"},
        {"jdk_linux.tar.gz", ArchiveKind::TarGzip, "jdk_linux"},
        {"JDK.TAR.GZ", ArchiveKind::TarGzip, "JDK"},
        {"sdk.tgz", ArchiveKind::TarGzip, "sdk"},
        {"flutter_linux.tar.xz", ArchiveKind::TarXz, "flutter_linux"},
        // Not archives: launched (or, here, kept) instead of unpacked.
        {"vs_community.exe", ArchiveKind::None, ""},
        {"noextension", ArchiveKind::None, ""},
        {"dir.zip/setup", ArchiveKind::None, ""},
        {"dir.zip\\setup", ArchiveKind::None, ""},
        {"notes.gz", ArchiveKind::None, ""},
        {"zip", ArchiveKind::None, ""},
        // No name would be left for the folder.
        {".zip", ArchiveKind::None, ""},
        {".tar.gz", ArchiveKind::None, ""},
        {"..zip", ArchiveKind::None, ""},
        {"...zip", ArchiveKind::None, ""},
        {"...tar.xz", ArchiveKind::None, ""},
    };
    for (const auto& c : cases) {
        // Every case in the table is read with Linux rules; the Windows difference is checked on
        // its own below.
        ArchiveName name = archiveName(c.fileName, platform::OperatingSystem::Linux);
        EXPECT_EQ(name.kind, c.kind) << c.fileName;
        EXPECT_EQ(name.stem, c.stem) << c.fileName;
    }
    // The Windows catalogue lists no tarballs: there only a zip is unpacked.
    EXPECT_EQ(archiveName("Flutter.ZIP", platform::OperatingSystem::Windows).kind, ArchiveKind::Zip);
    // Each tarball suffix that Linux accepts gives None on Windows, while a zip in any case is
    // still recognised there.
    for (const char* tarball : {"jdk_linux.tar.gz", "sdk.tgz", "flutter_linux.tar.xz"})
        EXPECT_EQ(archiveName(tarball, platform::OperatingSystem::Windows).kind, ArchiveKind::None) << tarball;
}

// Every test gets its own temporary folder. root sits inside it, so the temporary folder itself is
// where an escape of one level would land.
class ArchiveExtractionTest : public ::testing::Test {
protected:
    // temp is declared before root, so root is already built from an existing temp path when the
    // folder is created here.
    ArchiveExtractionTest() { fs::create_directories(root); }

    // Each call writes the items to the same input path, overwriting the archive from the last
    // call. It maps the fixture's format to the extractor's kind and unpacks into root.
    Result<void> extract(ArchiveFormat format, const std::vector<testing::ArchiveItem>& items) {
        fs::path file = temp.path() / "input.archive";
        testing::writeArchive(file, format, items);
        ArchiveKind kind = format == ArchiveFormat::Zip       ? ArchiveKind::Zip
                           : format == ArchiveFormat::TarGzip ? ArchiveKind::TarGzip
                                                              : ArchiveKind::TarXz;
        return extractArchive(file, root, kind);
    }

    testing::TempFolder temp;
    fs::path root = temp.path() / "root";
};

TEST_F(ArchiveExtractionTest, UnpacksEveryFormatWithModesAndLinksThatStayInside) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    for (ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::TarGzip, ArchiveFormat::TarXz}) {
        // The Windows build's libarchive reads no xz: its catalogue lists no tarballs.
        if (format == ArchiveFormat::TarXz && onWindows()) continue;
        // root is emptied for each format, so files from the previous format cannot make a check
        // pass.
        fs::remove_all(root);
        fs::create_directories(root);
        // The entries mix a leading "./" folder, a "./"-prefixed file, a link that climbs one
        // level and a link to a sibling folder; every one of them resolves inside root.
        std::vector<testing::ArchiveItem> items = {
            folderItem("./"),
            folderItem("sdk/"),
            fileItem("sdk/bin/tool", "#!/bin/sh\necho hi\n", 0755),
            fileItem("./sdk/legal/base/NOTICE", "notice"),
            symlinkItem("sdk/legal/desktop/NOTICE", "../base/NOTICE"),
            symlinkItem("sdk/current", "bin"),
        };
        // The hard link entry is added only to the tar formats; the zip pass goes without it.
        if (format != ArchiveFormat::Zip) items.push_back(hardlinkItem("sdk/bin/tool-copy", "sdk/bin/tool"));
        auto result = extract(format, items);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(testing::readWhole(root / "sdk/bin/tool"), "#!/bin/sh\necho hi\n");
        // Mode 0755 from the archive must come out as an owner-execute bit on the unpacked file.
        EXPECT_TRUE((fs::status(root / "sdk/bin/tool").permissions() & fs::perms::owner_exec) != fs::perms::none);
        // This read goes through the link ../base/NOTICE, so the link must resolve to the file
        // written two entries earlier.
        EXPECT_EQ(testing::readWhole(root / "sdk/legal/desktop/NOTICE"), "notice");
        EXPECT_EQ(fs::read_symlink(root / "sdk/current"), "bin");
        if (format != ArchiveFormat::Zip) {
            // equivalent holds only when both names are the same file on disk, that is, a real
            // hard link and not a copy.
            EXPECT_TRUE(fs::equivalent(root / "sdk/bin/tool", root / "sdk/bin/tool-copy"));
        }
    }
}

// The second extraction reuses names that already exist. The old file and the old link must be
// replaced rather than make the call fail, and the link must lead to the new content.
TEST_F(ArchiveExtractionTest, UnpackingAgainOverwritesWhatIsThere) {
    if (!testing::symbolicLinksWork()) GTEST_SKIP() << "this system makes no symbolic links (Wine)";
    ASSERT_TRUE(extract(ArchiveFormat::TarGzip, {fileItem("a.txt", "old"), symlinkItem("link", "a.txt")}));
    auto again = extract(ArchiveFormat::TarGzip, {fileItem("a.txt", "new"), symlinkItem("link", "a.txt")});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(testing::readWhole(root / "link"), "new");
}

TEST_F(ArchiveExtractionTest, RefusesEveryEntryThatWouldLandOutside) {
    // outside sits beside root inside temp and holds secret.txt. Any write or link that reaches it
    // shows up as a changed listing, a changed content or a higher link count.
    fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    testing::writeWhole(outside / "secret.txt", "keep");
    std::string absolute = (outside / "evil.txt").string();
    struct Case {
        const char* what;
        ArchiveFormat format;
        std::vector<testing::ArchiveItem> items;
    };
    // Each case tries a different way out: a parent component, an absolute name, a link whose
    // target leaves root, a file written through such a link, or a hard link to a file outside. In
    // the link-through-link case the text "x/x/../../outside" stays inside root when tidied
    // lexically, but with x a link to "." the climb starts from root itself.
    std::vector<Case> cases = {
        {"parent path in a zip", ArchiveFormat::Zip, {fileItem("../outside/evil.txt", "x")}},
        {"parent path inside the name", ArchiveFormat::TarGzip, {fileItem("a/../../outside/evil.txt", "x")}},
        {"absolute path", ArchiveFormat::TarGzip, {fileItem(absolute, "x")}},
        {"link out, then a file through it",
         ArchiveFormat::TarGzip,
         {symlinkItem("out", "../outside"), fileItem("out/evil.txt", "x")}},
        {"absolute link target", ArchiveFormat::Zip, {symlinkItem("out", outside.string())}},
        {"link that climbs too high", ArchiveFormat::TarGzip, {symlinkItem("a/up", "../../outside")}},
        {"link climbing after a name that is itself a link",
         ArchiveFormat::TarGzip,
         {symlinkItem("x", "."), symlinkItem("up", "x/x/../../outside")}},
        {"hard link to a file outside", ArchiveFormat::TarGzip, {hardlinkItem("h", "../outside/secret.txt")}},
        {"hard link to an absolute path", ArchiveFormat::TarGzip, {hardlinkItem("h", (outside / "secret.txt").string())}},
    };
    // Entries through a link the archive made inside: only where links can be made (not
    // under Wine).
    if (testing::symbolicLinksWork()) {
        // Even a link that stays inside must not be written through: a later entry whose path
        // passes through "alias" is refused.
        cases.push_back({"file through an inside link",
                         ArchiveFormat::TarGzip,
                         {folderItem("real/"), symlinkItem("alias", "real"), fileItem("alias/evil.txt", "x")}});
        // Likewise, a folder entry that names the link itself is refused rather than merged into
        // real/.
        cases.push_back({"folder at an inside link",
                         ArchiveFormat::TarGzip,
                         {folderItem("real/"), symlinkItem("alias", "real"), folderItem("alias/")}});
    }
    // Windows reads a backslash as a separator and "C:" as a drive; elsewhere these are
    // names like any other.
    if (onWindows()) {
        // On Windows these backslashes make "..\outside" a parent path, so it must be refused just
        // like "../outside".
        cases.push_back({"parent path with backslashes", ArchiveFormat::Zip, {fileItem("..\\outside\\evil.txt", "x")}});
        cases.push_back({"link out with backslashes", ArchiveFormat::Zip, {symlinkItem("out", "..\\outside")}});
        // "C:evil.txt" names a file relative to the current folder of drive C, not to root.
        cases.push_back({"drive-relative path", ArchiveFormat::Zip, {fileItem("C:evil.txt", "x")}});
    }
    for (const auto& c : cases) {
        // root is rebuilt for every case, so one case's leftovers cannot hide another case's
        // escape.
        fs::remove_all(root);
        fs::create_directories(root);
        auto result = extract(c.format, c.items);
        EXPECT_FALSE(result) << c.what;
        // outside must still list only secret.txt with its content unchanged. No evil.txt may
        // appear one level up in temp. A link count of 1 shows that no hard link to secret.txt was
        // made anywhere.
        EXPECT_EQ(testing::listTree(outside), std::vector<std::string>{"secret.txt"}) << c.what;
        EXPECT_EQ(testing::readWhole(outside / "secret.txt"), "keep") << c.what;
        EXPECT_FALSE(fs::exists(temp.path() / "evil.txt")) << c.what;
        EXPECT_EQ(fs::hard_link_count(outside / "secret.txt"), 1u) << c.what;
    }
}

TEST_F(ArchiveExtractionTest, RefusesDevicesAndPipesAndTakesBackWhatItWrote) {
    // kept.txt exists before any extraction. It must survive each refusal, while everything the
    // refused archive wrote is removed.
    testing::writeWhole(root / "kept.txt", "there before");
    const std::pair<const char*, testing::ArchiveItem::Type> cases[] = {
        {"pipe", testing::ArchiveItem::Fifo},
        {"device", testing::ArchiveItem::CharDevice},
    };
    for (const auto& [what, type] : cases) {
        // The special entry comes last, after a folder and two files were already written, so the
        // refusal must also take those back.
        testing::ArchiveItem special{"tools/special", {}, type, {}, 0644};
        auto result = extract(ArchiveFormat::TarGzip,
                              {folderItem("tools/"), fileItem("tools/a.txt", "a"), fileItem("b.txt", "b"), special});
        ASSERT_FALSE(result) << what;
        // The message names the entry's full path inside the archive.
        EXPECT_EQ(result.error().message, "refused archive entry that is not a file, folder or link: tools/special");
        EXPECT_EQ(testing::listTree(root), std::vector<std::string>{"kept.txt"}) << what;
        EXPECT_EQ(testing::readWhole(root / "kept.txt"), "there before");
    }
    // An entry refused after others leaves nothing behind either.
    ASSERT_FALSE(extract(ArchiveFormat::Zip, {fileItem("deep/x/y.txt", "y"), fileItem("../evil.txt", "x")}));
    // deep/x/y.txt and its two folders were written before ../evil.txt was refused. All of them
    // must be gone, leaving only kept.txt.
    EXPECT_EQ(testing::listTree(root), std::vector<std::string>{"kept.txt"});
}

TEST_F(ArchiveExtractionTest, RefusesAnArchiveThatInflatesFarBeyondItsSize) {
    if (onWindows()) GTEST_SKIP() << "the Windows build reads no xz, and deflate cannot pass the ratio the limit allows";
    // 70 MiB of zeros shrink to a few kilobytes with xz: past the floor and the ratio.
    auto result = extract(ArchiveFormat::TarXz, {fileItem("small.txt", "s"), fileItem("zeros.bin", std::string(70 << 20, '\0'))});
    // The archive is small on disk, so the refusal must rest on the unpacked size, not on the file
    // size.
    ASSERT_FALSE(result);
    // Only the fixed start of the message is checked; the limit figure that follows it is not
    // pinned here.
    EXPECT_TRUE(result.error().message.starts_with("refused archive that unpacks to more than ")) << result.error().message;
    // Even small.txt, which fits, is removed when the archive as a whole is refused.
    EXPECT_TRUE(testing::listTree(root).empty());
}

TEST_F(ArchiveExtractionTest, ADamagedArchiveFailsWithTheReadersMessage) {
    // A genuine zip of 5000 'a' bytes is made only so that it can be cut in half below.
    testing::writeArchive(temp.path() / "good.zip", ArchiveFormat::Zip, {fileItem("a.txt", std::string(5000, 'a'))});
    std::string good = testing::readWhole(temp.path() / "good.zip");
    const std::pair<const char*, std::string> cases[] = {
        {"an error page", "<html><body>Not Found</body></html>"},
        {"an empty file", ""},
        {"half an archive", good.substr(0, good.size() / 2)},
    };
    for (const auto& [what, bytes] : cases) {
        testing::writeWhole(temp.path() / "bad.zip", bytes);
        // The kind is passed directly as Zip, so the reader, not the file name, has to reject
        // these bytes.
        auto result = extractArchive(temp.path() / "bad.zip", root, ArchiveKind::Zip);
        ASSERT_FALSE(result) << what;
        // The reader's own message is passed on; any non-empty text passes the check.
        EXPECT_FALSE(result.error().message.empty()) << what;
    }
    // Plain text given as xz must fail too; for this case only the failure is checked, not the
    // message.
    testing::writeWhole(temp.path() / "bad.tar.xz", "not xz at all");
    EXPECT_FALSE(extractArchive(temp.path() / "bad.tar.xz", root, ArchiveKind::TarXz));
}

}  // namespace
}  // namespace ketril
