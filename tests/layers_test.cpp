// The build's layers, checked on the sources themselves: every include points down
// (base, platform, app, the four features, bridge), and no feature includes another.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace ketril {
namespace {

namespace fs = std::filesystem;

// The height of each folder; a file may include its own folder and lower ones only.
const std::map<std::string, int> kLayers = {
    {"base", 0},      {"platform", 1},   {"app", 2},       {"shell", 3},
    {"workspace", 3}, {"extensions", 3}, {"installer", 3}, {"language", 3},
    {"debug", 3},     {"bridge", 4},
};

std::vector<std::string> wrongIncludesIn(const fs::path& root) {
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/)re");
    std::vector<std::string> wrong;
    for (const auto& [folder, height] : kLayers) {
        if (!fs::exists(root / folder)) continue;  // a layer that has no files yet
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".hpp") continue;
            std::ifstream file(entry.path());
            std::string line;
            for (int number = 1; std::getline(file, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                auto target = kLayers.find(match[1].str());
                if (target == kLayers.end() || target->first == folder) continue;
                if (target->second < height) continue;
                wrong.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " + line);
            }
        }
    }
    return wrong;
}

TEST(Layers, EveryIncludePointsDownAndNoFeatureIncludesAnother) {
    EXPECT_EQ(wrongIncludesIn(KETRIL_SOURCE_DIR), std::vector<std::string>{});
}

TEST(Layers, TheCheckSeesAnUpwardAndASidewaysInclude) {
    // A small tree with one include of each kind the rule forbids, and one it allows.
    fs::path root = fs::temp_directory_path() / ("ketril-layers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    for (const auto& [folder, height] : kLayers) fs::create_directories(root / folder);
    std::ofstream(root / "platform" / "up.cpp") << "#include \"app/app.hpp\"\n";
    std::ofstream(root / "shell" / "across.cpp") << "#include \"workspace/project_tree.hpp\"\n";
    std::ofstream(root / "bridge" / "down.cpp") << "#include \"shell/toolchain.hpp\"\n";
    auto wrong = wrongIncludesIn(root);
    fs::remove_all(root);
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_NE(wrong[0].find("platform/up.cpp:1"), std::string::npos);
    EXPECT_NE(wrong[1].find("shell/across.cpp:1"), std::string::npos);
}

}  // namespace
}  // namespace ketril
