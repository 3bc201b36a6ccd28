#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_claim.hpp"
#include "tests/support/harness.hpp"

namespace ketril::platform {
namespace {

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileClaim, OneHolderAtATimeAndABusyFileIsLeftAlone) {
    testing::TempFolder folder;
    const std::string file = (folder.path() / "tool.zip").string();

    auto missing = claimFile(file, ClaimMode::ExistingOnly);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(std::filesystem::exists(file));

    std::ofstream(file) << "partial";
    auto first = claimFile(file, ClaimMode::ExistingOnly);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(contentOf(file), "partial");  // claiming an existing file changes nothing

    // A second claim, even one that would empty the file, is told the file is busy and
    // truncates nothing under the holder.
    auto second = claimFile(file, ClaimMode::CreateOrReplace);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::Busy);
    EXPECT_EQ(contentOf(file), "partial");

    *first = FileHandle();  // the holder lets go
    auto third = claimFile(file, ClaimMode::CreateOrReplace);
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_EQ(contentOf(file), "");
}

}  // namespace
}  // namespace ketril::platform
