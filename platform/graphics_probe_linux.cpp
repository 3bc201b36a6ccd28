#include "platform/graphics_probe.hpp"

#include <dirent.h>
#include <dlfcn.h>

namespace ketril::platform {

namespace {

bool hasRenderNode() {
    DIR* dri = ::opendir("/dev/dri");
    if (!dri) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dri)) {
        if (std::string_view(entry->d_name).starts_with("renderD")) {
            found = true;
            break;
        }
    }
    ::closedir(dri);
    return found;
}

// The renderer string of an OpenGL ES context on Mesa's surfaceless platform, which uses
// the render node the way WebKit's web process does. The EGL names are declared here:
// the library is opened at run time, so the program has no link-time tie to it.
std::optional<std::string> readGlRenderer() {
    using Display = void*;
    using Context = void*;
    using GetProcAddress = void* (*)(const char*);
    using GetPlatformDisplay = Display (*)(unsigned, void*, const long*);
    using Initialize = unsigned (*)(Display, int*, int*);
    using BindApi = unsigned (*)(unsigned);
    using CreateContext = Context (*)(Display, void*, Context, const int*);
    using MakeCurrent = unsigned (*)(Display, void*, void*, Context);
    using DestroyContext = unsigned (*)(Display, Context);
    using Terminate = unsigned (*)(Display);
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kPlatformSurfacelessMesa = 0x31DD;
    constexpr unsigned kOpenGlEsApi = 0x30A0;
    constexpr int kContextClientVersion = 0x3098;
    constexpr int kNone = 0x3038;
    constexpr unsigned kGlRenderer = 0x1F01;

    void* library = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    std::optional<std::string> renderer;
    auto getProc = reinterpret_cast<GetProcAddress>(::dlsym(library, "eglGetProcAddress"));
    auto getDisplay = reinterpret_cast<GetPlatformDisplay>(::dlsym(library, "eglGetPlatformDisplay"));
    auto initialize = reinterpret_cast<Initialize>(::dlsym(library, "eglInitialize"));
    auto bindApi = reinterpret_cast<BindApi>(::dlsym(library, "eglBindAPI"));
    auto createContext = reinterpret_cast<CreateContext>(::dlsym(library, "eglCreateContext"));
    auto makeCurrent = reinterpret_cast<MakeCurrent>(::dlsym(library, "eglMakeCurrent"));
    auto destroyContext = reinterpret_cast<DestroyContext>(::dlsym(library, "eglDestroyContext"));
    auto terminate = reinterpret_cast<Terminate>(::dlsym(library, "eglTerminate"));
    if (getProc && getDisplay && initialize && bindApi && createContext && makeCurrent && destroyContext && terminate) {
        Display display = getDisplay(kPlatformSurfacelessMesa, nullptr, nullptr);
        int major = 0;
        int minor = 0;
        if (display && initialize(display, &major, &minor)) {
            const int attributes[] = {kContextClientVersion, 2, kNone};
            // No config and no surface: EGL_KHR_no_config_context and surfaceless contexts,
            // both offered by Mesa's surfaceless platform.
            Context context = bindApi(kOpenGlEsApi) ? createContext(display, nullptr, nullptr, attributes) : nullptr;
            if (context && makeCurrent(display, nullptr, nullptr, context)) {
                auto getString = reinterpret_cast<GetString>(getProc("glGetString"));
                if (const unsigned char* text = getString ? getString(kGlRenderer) : nullptr)
                    renderer = std::string(reinterpret_cast<const char*>(text));
                makeCurrent(display, nullptr, nullptr, nullptr);
            }
            if (context) destroyContext(display, context);
            terminate(display);
        }
    }
    // The library stays loaded: a GL driver may keep thread-local state and exit
    // handlers that must not outlive its code.
    return renderer;
}

}  // namespace

GraphicsFacts probeGraphics() {
    GraphicsFacts facts;
    facts.renderNode = hasRenderNode();
    if (facts.renderNode) facts.glRenderer = readGlRenderer();
    return facts;
}

}  // namespace ketril::platform
