// The pubspec line reader on any text: it must not crash, and its summary must always
// turn into JSON the page can read.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "workspace/project_summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ketril::ProjectSummary summary;
    ketril::readPubspecLines(text, summary);
    KETRIL_FUZZ_CHECK(summary.dependencyCount >= 0 && summary.devDependencyCount >= 0, "negative dependency count");
    std::string json = ketril::toJsonText(ketril::toJson(summary));
    KETRIL_FUZZ_CHECK(!nlohmann::json::parse(json, nullptr, false).is_discarded(), "summary JSON does not parse");
    return 0;
}
