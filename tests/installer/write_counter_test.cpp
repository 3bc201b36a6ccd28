#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>

#include "installer/write_counter.hpp"
#include "platform/host_system.hpp"
#include "tests/support/harness.hpp"

namespace ketril {
namespace {

// Feeds `total` bytes as one first chunk of `first` bytes (0: none) followed by chunks of
// `chunk` bytes, and returns the progress lines.
std::vector<std::string> progressFor(std::uint64_t announced, std::uint64_t total, std::uint64_t first, std::uint64_t chunk) {
    testing::PageRecorder page;
    WriteCounter counter{announced, 0, page.ctx, "f.zip"};
    std::string buffer(std::max(first, chunk), 'x');
    std::uint64_t sent = 0;
    auto feed = [&](std::uint64_t size) {
        size = std::min(size, total - sent);
        EXPECT_EQ(counter.Write(std::string_view(buffer.data(), size)), size);
        sent += size;
    };
    if (first > 0) feed(first);
    while (sent < total) feed(chunk);
    EXPECT_EQ(counter.Downloaded, total);
    return page.terminalEvents();
}

TEST(WriteCounter, ReportsOnlyWhenAChunkEndsOnAMebibyteOrAtTheAnnouncedEnd) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(progressFor(3145728, 3145728, 0, 32768),
              (Lines{">> [DOWNLOADING] f.zip: 33.33%\n", ">> [DOWNLOADING] f.zip: 66.67%\n", ">> [DOWNLOADING] f.zip: 100.00%\n"}));
    EXPECT_EQ(progressFor(1500000, 1500000, 0, 32768),
              (Lines{">> [DOWNLOADING] f.zip: 69.91%\n", ">> [DOWNLOADING] f.zip: 100.00%\n"}));
    // Shifted off the mebibyte boundaries, only the last chunk reports.
    EXPECT_EQ(progressFor(1500000, 1500000, 16000, 32768), (Lines{">> [DOWNLOADING] f.zip: 100.00%\n"}));
    // A few bytes short of a large file rounds to 100.00 with two decimals; until the last
    // byte it reads 99.99, so the finished line shows once.
    EXPECT_EQ(progressFor(3145733, 3145733, 0, 1048576),
              (Lines{">> [DOWNLOADING] f.zip: 33.33%\n", ">> [DOWNLOADING] f.zip: 66.67%\n",
                     ">> [DOWNLOADING] f.zip: 99.99%\n", ">> [DOWNLOADING] f.zip: 100.00%\n"}));
    // Without an announced length nothing is reported.
    EXPECT_EQ(progressFor(0, 3145728, 0, 32768), Lines{});
    // A body longer than announced keeps reporting at boundaries, past 100%.
    EXPECT_EQ(progressFor(1048576, 2097152, 0, 1048576),
              (Lines{">> [DOWNLOADING] f.zip: 100.00%\n", ">> [DOWNLOADING] f.zip: 200.00%\n"}));
}

TEST(WriteCounter, TheProgressLineIgnoresTheUsersLocale) {
    // The window toolkit takes the locale from the environment; a German one writes a
    // decimal comma through printf. On Linux the locale is built into the test's own
    // folder; Windows names its own.
    testing::TempFolder locales;
    std::optional<testing::EnvironmentOverride> localePath;
    const char* german = "de_DE.UTF-8";
    if (platform::hostOperatingSystem() == platform::OperatingSystem::Windows) {
        german = "German_Germany.1252";
    } else {
        std::string build = "localedef -i de_DE -f UTF-8 '" + (locales.path() / "de_DE.UTF-8").string() + "' 2>/dev/null";
        if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
        localePath.emplace("LOCPATH", locales.path().string());
    }
    ASSERT_NE(std::setlocale(LC_ALL, german), nullptr) << german;
    std::string line = progressLine("f.zip", 1, 3);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(line, ">> [DOWNLOADING] f.zip: 33.33%");
}

}  // namespace
}  // namespace ketril
