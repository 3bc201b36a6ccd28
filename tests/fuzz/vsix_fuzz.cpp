// Package conversion on any bytes, written to a file as a download would be: it must
// not crash, and a converted record must survive the extension file's round trip.

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "extensions/extension.hpp"
#include "extensions/vsix_package.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::path package = ketril::fuzz::scratch().path() / "package.vsix";
    {
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto converted = ketril::extensionFromVSIX(package.string());
    if (!converted) {
        KETRIL_FUZZ_CHECK(!converted.error().message.empty(), "a refusal without a message");
        return 0;
    }
    std::string written = ketril::encodeExtension(*converted);
    auto again = ketril::decodeExtension(written);
    KETRIL_FUZZ_CHECK(again.has_value(), "the converted record's file does not read back:\n" + written);
    KETRIL_FUZZ_CHECK(ketril::encodeExtension(*again) == written, "the converted record changes on reading back");
    return 0;
}
