#pragma once

// Whether this machine draws with a real graphics processor or only with a software GL
// renderer (Mesa's llvmpipe, softpipe or swrast, and their likes). A web view composited
// on a software renderer spends its time in the renderer's threads for no gain, so the
// host turns compositing off there and keeps it on a machine with a real GPU.

#include <optional>
#include <string>
#include <string_view>

namespace ketril::platform {

struct GraphicsFacts {
    // A DRI render node (/dev/dri/renderD*) exists: a GPU driver is loaded.
    bool renderNode = false;
    // The GL renderer string of the render node's driver, when it could be read.
    std::optional<std::string> glRenderer;
};

// Whether `renderer`, a GL_RENDERER string, names a software rasteriser.
[[nodiscard]] bool isSoftwareRenderer(std::string_view renderer);

// True when the only renderer is a software one: no render node at all, or one whose
// driver reports a software rasteriser. Unknown facts count as a real GPU, which keeps
// WebKit's own default.
[[nodiscard]] bool onlySoftwareRendering(const GraphicsFacts& facts);

// Reads this machine's facts: the render nodes in /dev/dri and, when there is one, the
// renderer string of an OpenGL ES context made on it (libEGL loaded at run time; no
// window or display needed).
[[nodiscard]] GraphicsFacts probeGraphics();

}  // namespace ketril::platform
