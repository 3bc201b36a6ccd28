#include <gtest/gtest.h>

#include "platform/graphics_probe.hpp"

namespace ketril::platform {
namespace {

TEST(GraphicsProbe, TellsSoftwareRenderersFromGpus) {
    // GL_RENDERER strings as drivers report them.
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa Software Rasterizer", true},
        {"Software Rasterizer", true},
        {"swrast", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        // A real GPU whose driver names the LLVM it compiles shaders with.
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"D3D12 (NVIDIA GeForce RTX 3070)", false},
        {"", false},
    };
    for (const auto& [renderer, software] : cases) EXPECT_EQ(isSoftwareRenderer(renderer), software) << renderer;
}

TEST(GraphicsProbe, AcceleratesOnlyWhereARealGpuMayDraw) {
    // No render node: whatever WebKit picks, it draws in software.
    EXPECT_TRUE(onlySoftwareRendering({.renderNode = false, .glRenderer = std::nullopt}));
    EXPECT_TRUE(onlySoftwareRendering({.renderNode = true, .glRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)"}));
    EXPECT_FALSE(onlySoftwareRendering({.renderNode = true, .glRenderer = "Mesa Intel(R) UHD Graphics 620"}));
    // A render node whose renderer could not be read keeps WebKit's default.
    EXPECT_FALSE(onlySoftwareRendering({.renderNode = true, .glRenderer = std::nullopt}));
}

}  // namespace
}  // namespace ketril::platform
