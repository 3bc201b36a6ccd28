#include "installer/tool_catalogue.hpp"

#include "platform/host_system.hpp"

namespace ketril {

namespace {

ToolRow downloadRow(std::string name, std::string desc, std::string fileName, std::string url) {
    return {{"name", std::move(name)}, {"desc", std::move(desc)}, {"filename", std::move(fileName)}, {"url", std::move(url)}};
}

// A tool the user installs by other means: the card shows it without a download.
ToolRow listedRow(std::string name, std::string desc) {
    return {{"name", std::move(name)}, {"desc", std::move(desc)}};
}

}  // namespace

std::vector<ToolRow> toolsFor(platform::OperatingSystem system) {
    // The versions are pinned on purpose: nothing looks for newer releases. The "%2B" in
    // the Temurin addresses is an encoded "+" and must stay encoded.
    if (system == platform::OperatingSystem::Windows) return {
        downloadRow("Flutter Windows", "Flutter SDK for Windows", "flutter_win.zip",
                    "https://storage.googleapis.com/flutter_infra_release/releases/stable/windows/"
                    "flutter_windows_3.24.0-stable.zip"),
        downloadRow("Visual Studio Community", "Required for Windows Apps", "vs_community.exe",
                    "https://visualstudio.microsoft.com/thank-you-downloading-visual-studio/?sku=Community&rel=17"),
        downloadRow("Google Chrome", "Required for Web Debugging", "chrome_installer.exe", "https://www.google.com/chrome/"),
        downloadRow("JDK 17", "Java for Android Build", "jdk_win.msi",
                    "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/"
                    "OpenJDK17U-jdk_x64_windows_hotspot_17.0.12_7.msi"),
        downloadRow("Android Studio", "Android SDK Manager", "android_studio.exe",
                    "https://redirector.gvt1.com/edgedl/android/studio/install/2024.1.1.11/"
                    "android-studio-2024.1.1.11-windows.exe"),
        downloadRow("Git", "Required for Flutter Packages", "git_setup.exe",
                    "https://github.com/git-for-windows/git/releases/download/v2.44.0.windows.1/Git-2.44.0-64-bit.exe"),
    };
    return {
        downloadRow("Flutter Linux", "Flutter SDK for Linux", "flutter_linux.tar.xz",
                    "https://storage.googleapis.com/flutter_infra_release/releases/stable/linux/"
                    "flutter_linux_3.24.0-stable.tar.xz"),
        downloadRow("Google Chrome", "Required for Web Debugging", "chrome_installer.exe", "https://www.google.com/chrome/"),
        downloadRow("JDK 17", "Java for Android Build", "jdk_linux.tar.gz",
                    "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.12%2B7/"
                    "OpenJDK17U-jdk_x64_linux_hotspot_17.0.12_7.tar.gz"),
        listedRow("Android Studio", "Android SDK Manager"),
        listedRow("Git", "Required for Flutter Packages"),
    };
}

std::vector<ToolRow> GetToolsByVersion() {
    return toolsFor(platform::hostOperatingSystem());
}

}  // namespace ketril
