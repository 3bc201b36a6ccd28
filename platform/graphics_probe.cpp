#include "platform/graphics_probe.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ketril::platform {

bool isSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Mesa's software rasterisers, and the software adapter of Direct3D that Mesa's
    // d3d12 driver reports under WSL when the machine has no usable GPU.
    constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                           "basic render driver"};
    return std::any_of(kSoftware.begin(), kSoftware.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

bool onlySoftwareRendering(const GraphicsFacts& facts) {
    if (!facts.renderNode) return true;
    return facts.glRenderer && isSoftwareRenderer(*facts.glRenderer);
}

}  // namespace ketril::platform
