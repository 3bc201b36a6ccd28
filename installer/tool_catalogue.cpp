/*
 * Builds the catalogue of tools the setup wizard offers, with one list for Windows and one for
 * every other system, and lets a caller look up where a download's checksum is published. Each row
 * is a string map built by one of four layered helpers. downloadRow gives the four basic keys.
 * verifiedRow adds a checksum format and its source. jdkRow derives that source from the download
 * address. listedRow keeps only a name and a description. checksumSourceFor finds a row by its
 * exact "url" and turns the format string into a ChecksumFormat; in every other case it returns an
 * empty source.
 */
#include "installer/tool_catalogue.hpp"

#include "platform/host_system.hpp"

namespace ketril {

namespace {

// A row from this helper alone has no "checksum" or "checksumUrl" keys, so checksumSourceFor gives
// an empty source for its address.
ToolRow downloadRow(std::string name, std::string desc, std::string fileName, std::string url) {
    return {{"name", std::move(name)}, {"desc", std::move(desc)}, {"filename", std::move(fileName)}, {"url", std::move(url)}};
}

// Both the Flutter download and its release list start with this prefix, so the two addresses of a
// Flutter row point into the same release tree.
constexpr const char* kFlutterReleases = "https://storage.googleapis.com/flutter_infra_release/releases/";

// A download whose vendor publishes its SHA-256 at `checksumUrl`, in `format`.
ToolRow verifiedRow(std::string name, std::string desc, std::string fileName, std::string url, std::string format,
                    std::string checksumUrl) {
    ToolRow row = downloadRow(std::move(name), std::move(desc), std::move(fileName), std::move(url));
    // The format is stored as plain text. checksumSourceFor recognises only "release-list" and
    // "sha256-file"; any other text gives an empty source.
    row["checksum"] = std::move(format);
    row["checksumUrl"] = std::move(checksumUrl);
    return row;
}

// The JDK's publisher puts "<file>.sha256.txt" beside each file.
ToolRow jdkRow(std::string fileName, std::string url) {
    // For example, a download at ".../x.msi" gets its sum from ".../x.msi.sha256.txt"; the address
    // is appended to as it stands, with any encoded characters kept.
    std::string sums = url + ".sha256.txt";
    return verifiedRow("JDK 17", "Java for Android Build", std::move(fileName), std::move(url), "sha256-file",
                       std::move(sums));
}

// A tool the user installs by other means: the card shows it without a download.
ToolRow listedRow(std::string name, std::string desc) {
    return {{"name", std::move(name)}, {"desc", std::move(desc)}};
}

}  // namespace

// Only Windows gets its own list; every other value of `system` falls through to the second list.
std::vector<ToolRow> toolsFor(platform::OperatingSystem system) {
    // The versions are pinned on purpose: nothing looks for newer releases. The "%2B" in
    // the Temurin addresses is an encoded "+" and must stay encoded.
    if (system == platform::OperatingSystem::Windows) return {
        verifiedRow("Flutter Windows", "Flutter SDK for Windows", "flutter_win.zip",
                    std::string(kFlutterReleases) + "stable/windows/flutter_windows_3.24.0-stable.zip", "release-list",
                    std::string(kFlutterReleases) + "releases_windows.json"),
        downloadRow("Visual Studio Community", "Required for Windows Apps", "vs_community.exe",
                    "https://visualstudio.microsoft.com/thank-you-downloading-visual-studio/?sku=Community&rel=17"),
        downloadRow("Google Chrome", "Required for Web Debugging", "chrome_installer.exe", "https://www.google.com/chrome/"),
        jdkRow("jdk_win.msi", "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/"
                              "OpenJDK17U-jdk_x64_windows_hotspot_17.0.12_7.msi"),
        downloadRow("Android Studio", "Android SDK Manager", "android_studio.exe",
                    "https://redirector.gvt1.com/edgedl/android/studio/install/2024.1.1.11/"
                    "android-studio-2024.1.1.11-windows.exe"),
        downloadRow("Git", "Required for Flutter Packages", "git_setup.exe",
                    "https://github.com/git-for-windows/git/releases/download/v2.44.0.windows.1/Git-2.44.0-64-bit.exe"),
    };
    // Android Studio and Git are listed rows here, with no "url" or "filename", so the card shows
    // them without a download and checksumSourceFor never matches them.
    return {
        verifiedRow("Flutter Linux", "Flutter SDK for Linux", "flutter_linux.tar.xz",
                    std::string(kFlutterReleases) + "stable/linux/flutter_linux_3.24.0-stable.tar.xz", "release-list",
                    std::string(kFlutterReleases) + "releases_linux.json"),
        downloadRow("Google Chrome", "Required for Web Debugging", "chrome_installer.exe", "https://www.google.com/chrome/"),
        jdkRow("jdk_linux.tar.gz", "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/"
                                   "OpenJDK17U-jdk_x64_linux_hotspot_17.0.12_7.tar.gz"),
        listedRow("Android Studio", "Android SDK Manager"),
        listedRow("Git", "Required for Flutter Packages"),
    };
}

std::vector<ToolRow> GetToolsByVersion() {
    return toolsFor(platform::hostOperatingSystem());
}

// The first row whose "url" equals `url` byte for byte decides the result. An address that differs
// only in how a character is encoded matches no row.
ChecksumSource checksumSourceFor(const std::vector<ToolRow>& rows, std::string_view url) {
    for (const auto& row : rows) {
        auto address = row.find("url");
        // Listed rows have no "url" and are skipped here.
        if (address == row.end() || address->second != url) continue;
        auto format = row.find("checksum");
        auto source = row.find("checksumUrl");
        // A matching row that lacks either checksum key ends the search with an empty source;
        // later rows are not looked at.
        if (format == row.end() || source == row.end()) return {};
        if (format->second == "release-list") return {ChecksumFormat::ReleaseList, source->second};
        if (format->second == "sha256-file") return {ChecksumFormat::Sha256File, source->second};
        return {};
    }
    // No row downloads `url`.
    return {};
}

}  // namespace ketril
