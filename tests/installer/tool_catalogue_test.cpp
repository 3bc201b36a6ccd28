/*
 * Checks the tool catalogue in three ways. toolsFor gives the download rows for one operating
 * system, and each row is compared field by field with a JSON literal. GetToolsByVersion must
 * equal the list for the host system. checksumSourceFor maps a download address to how its
 * checksum is published and where. Each call must build a new list, so a caller's edits never leak
 * into later calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "installer/tool_catalogue.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

TEST(ToolCatalogue, HoldsTheRowsOfEachOperatingSystemInOrder) {
    // A row's checksum key names the published format, either "release-list" or "sha256-file". Its
    // checksumUrl says where to fetch that checksum. Rows without these keys have no published
    // sum.
    const char* windowsRows = R"([
      {"name":"Flutter Windows","desc":"Flutter SDK for Windows","filename":"flutter_win.zip",
       "url":"https://storage.googleapis.com/flutter_infra_release/releases/stable/windows/flutter_windows_3.24.0-stable.zip",
       "checksum":"release-list",
       "checksumUrl":"https://storage.googleapis.com/flutter_infra_release/releases/releases_windows.json"},
      {"name":"Visual Studio Community","desc":"Required for Windows Apps","filename":"vs_community.exe",
       "url":"https://visualstudio.microsoft.com/thank-you-downloading-visual-studio/?sku=Community&rel=17"},
      {"name":"Google Chrome","desc":"Required for Web Debugging","filename":"chrome_installer.exe",
       "url":"https://www.google.com/chrome/"},
      {"name":"JDK 17","desc":"Java for Android Build","filename":"jdk_win.msi",
       "url":"https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/OpenJDK17U-jdk_x64_windows_hotspot_17.0.12_7.msi",
       "checksum":"sha256-file",
       "checksumUrl":"https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/OpenJDK17U-jdk_x64_windows_hotspot_17.0.12_7.msi.sha256.txt"},
      {"name":"Android Studio","desc":"Android SDK Manager","filename":"android_studio.exe",
       "url":"https://redirector.gvt1.com/edgedl/android/studio/install/2024.1.1.11/android-studio-2024.1.1.11-windows.exe"},
      {"name":"Git","desc":"Required for Flutter Packages","filename":"git_setup.exe",
       "url":"https://github.com/git-for-windows/git/releases/download/v2.44.0.windows.1/Git-2.44.0-64-bit.exe"}
    ])";
    // The last two rows carry only a name and desc, with no filename or url.
    const char* linuxRows = R"([
      {"name":"Flutter Linux","desc":"Flutter SDK for Linux","filename":"flutter_linux.tar.xz",
       "url":"https://storage.googleapis.com/flutter_infra_release/releases/stable/linux/flutter_linux_3.24.0-stable.tar.xz",
       "checksum":"release-list",
       "checksumUrl":"https://storage.googleapis.com/flutter_infra_release/releases/releases_linux.json"},
      {"name":"Google Chrome","desc":"Required for Web Debugging","filename":"chrome_installer.exe",
       "url":"https://www.google.com/chrome/"},
      {"name":"JDK 17","desc":"Java for Android Build","filename":"jdk_linux.tar.gz",
       "url":"https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/OpenJDK17U-jdk_x64_linux_hotspot_17.0.12_7.tar.gz",
       "checksum":"sha256-file",
       "checksumUrl":"https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/OpenJDK17U-jdk_x64_linux_hotspot_17.0.12_7.tar.gz.sha256.txt"},
      {"name":"Android Studio","desc":"Android SDK Manager"},
      {"name":"Git","desc":"Required for Flutter Packages"}
    ])";
    // Comparing as JSON ignores key order within a row, but any change in row order, or any added
    // or missing key, fails the test.
    EXPECT_EQ(nlohmann::json(toolsFor(platform::OperatingSystem::Windows)), nlohmann::json::parse(windowsRows));
    EXPECT_EQ(nlohmann::json(toolsFor(platform::OperatingSystem::Linux)), nlohmann::json::parse(linuxRows));
    // Because this compares against the host's own list, the test holds on either system it runs
    // on.
    EXPECT_EQ(GetToolsByVersion(), toolsFor(platform::hostOperatingSystem()));
}

TEST(ToolCatalogue, NamesTheChecksumSourceOnlyForTheAddressesItLists) {
    for (auto system : {platform::OperatingSystem::Linux, platform::OperatingSystem::Windows}) {
        auto rows = toolsFor(system);
        // The first row on both systems is the release-list row, so its checksumUrl comes back
        // unchanged.
        ChecksumSource flutter = checksumSourceFor(rows, rows[0]["url"]);
        EXPECT_EQ(flutter.format, ChecksumFormat::ReleaseList);
        EXPECT_EQ(flutter.url, rows[0]["checksumUrl"]);
        // The row is found by its name because its position differs between the two systems,
        // fourth on Windows and third on Linux.
        auto jdk = std::find_if(rows.begin(), rows.end(), [](auto& row) { return row["name"] == "JDK 17"; });
        ChecksumSource sums = checksumSourceFor(rows, (*jdk)["url"]);
        EXPECT_EQ(sums.format, ChecksumFormat::Sha256File);
        // For the sha256-file format, the expected address is the download address plus
        // ".sha256.txt", which matches the literal checksumUrl.
        EXPECT_EQ(sums.url, (*jdk)["url"] + ".sha256.txt");
        // This address is listed but has no checksum key. The next address is not listed at all.
        // Both give None.
        EXPECT_EQ(checksumSourceFor(rows, "https://www.google.com/chrome/").format, ChecksumFormat::None);
        EXPECT_EQ(checksumSourceFor(rows, "https://elsewhere.example/flutter.zip").format, ChecksumFormat::None);
    }
}

// The returned list is edited in place: the first url is overwritten and the last row removed. A
// later call must still return the full list with its original first url.
TEST(ToolCatalogue, EveryCallBuildsAFreshList) {
    auto first = GetToolsByVersion();
    first[0]["url"] = "changed";
    first.pop_back();
    EXPECT_EQ(GetToolsByVersion().size(), first.size() + 1);
    EXPECT_NE(GetToolsByVersion()[0]["url"], "changed");
}

}  // namespace
}  // namespace ketril
