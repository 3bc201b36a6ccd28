// The extension file reader and writer: whatever the reader accepts, the writer's text
// reads back, and writing that again gives the same text (one record, one file form).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "extensions/extension.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = ketril::decodeExtension(text);
    if (!decoded) {
        KETRIL_FUZZ_CHECK(!decoded.error().message.empty(), "a refusal without a message");
        return 0;
    }
    std::string written = ketril::encodeExtension(*decoded);
    auto again = ketril::decodeExtension(written);
    KETRIL_FUZZ_CHECK(again.has_value(), "the written file does not read back: " +
                                             (again ? std::string() : again.error().message) + "\n" + written);
    KETRIL_FUZZ_CHECK(ketril::encodeExtension(*again) == written, "writing the record read back differs:\n" + written);
    KETRIL_FUZZ_CHECK(again->BuiltIn == decoded->BuiltIn && again->Commands.size() == decoded->Commands.size(),
                      "the record read back differs");
    return 0;
}
