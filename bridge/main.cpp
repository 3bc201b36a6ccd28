// Program entry: builds the one App, describes the window to the desktop host and runs
// it until the window is closed.

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/app.hpp"
#include "bridge/bridge.hpp"
#include "bridge/embedded_assets.hpp"
#include "bridge/build_variant.hpp"
#include "bridge/outbound_queue.hpp"
#include "bridge/page_channel.hpp"
#include "platform/desktop_host.hpp"
#include "platform/process.hpp"

using namespace ketril;

namespace {

// What the page may load and run: its own files only, scripts from files alone (no inline
// or evaluated code), and nothing from any other origin. Inline styles stay allowed: the
// editor and the terminal write their style sheets at run time. Fonts and images may
// also come from data: addresses, and the editor's worker from a blob: address.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; worker-src 'self' blob:; connect-src 'self'; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

std::string_view findLogo() {
    for (const EmbeddedAsset& asset : embeddedAssets())
        if (asset.path.starts_with("/assets/logo") && asset.path.ends_with(".png") && !asset.gzipped)
            return {reinterpret_cast<const char*>(asset.data), asset.size};
    return {};
}

// Ends the process at once. Bridge calls, downloads and shell readers may still be
// running on their own tasks; the process ends with them instead of tearing down
// objects under their feet.
[[noreturn]] void endProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignoreBrokenPipeSignal();

    static App app;
    // Shell output that queues up while the page is busy reaches it as a few large writes.
    static OutboundQueue queue(OutboundQueueOptions{.mergeTerminalOutput = true});
    static const Catalogue catalogue = buildCatalogue();
    static Dispatcher dispatcher(app, catalogue, queue);
    static std::shared_ptr<WindowContext> ctx;

    platform::HostOptions options;
    options.title = "KETRIL UNIVERSAL BUILDER";
    options.width = 1280;
    options.height = 800;
    options.serve = [](std::string_view path) -> std::optional<platform::ServedFile> {
        const EmbeddedAsset* asset = findAsset(embeddedAssets(), path);
        if (!asset) return std::nullopt;
        return platform::ServedFile{asset->data, asset->size, asset->mimeType, asset->gzipped, asset->fileSize};
    };
    options.bridgeScript = std::string(kPageChannelScript);
    options.deliverFunction = std::string(kPageDeliverFunction);
    options.onMessage = [](std::string message) { dispatcher.receive(message); };
    options.drainOutbound = [](std::size_t maxBytes) { return queue.drain(maxBytes); };
    options.onStartup = [] { app.startup(ctx); };
    options.iconPng = findLogo();
    options.contentSecurityPolicy = contentSecurityPolicy(kContentSecurityPolicy);
    options.allowAutomation = automationAllowed();
    options.keptInspectorVariables = keptInspectorVariables({argv, static_cast<std::size_t>(argc)});
    options.onResourceLoad = resourceRecorder();
    // The page decides whether the window may close (it may hold unsaved tabs). The event
    // goes out from a task: the window's thread is the one that empties the queue, so it
    // must never wait on a full one.
    options.onCloseRequested = [] {
        app.tasks().run([] {
            if (auto context = app.ctx()) context->emitEvent("close_requested", nlohmann::json::array());
        });
    };
    // The page's process ended and the page is loading again: the new page is told why
    // once it is there (the queue holds the event until it has subscribed), and offers
    // back the unsaved text it had kept. Sent from a task, as above.
    options.onPageStopped = [](std::string_view why) {
        app.tasks().run([why = std::string(why)] {
            if (auto context = app.ctx()) context->emitEvent("page_stopped", nlohmann::json::array({why}));
        });
    };
    if (auto servedFromDisk = pageOverride()) options.serve = std::move(servedFromDisk);

    auto host = platform::DesktopHost::create(std::move(options));
    if (!host) {
        std::fprintf(stderr, "Error: %s\n", host.error().message.c_str());
        endProcess(1);
    }
    platform::DesktopHost* window = host->get();
    ctx = std::make_shared<WindowContext>([](std::string item) { queue.push(std::move(item)); }, makeDialogs(**host),
                                          [window](platform::CloseAnswer answer) { window->answerCloseRequest(answer); });
    queue.setWaker([window] { window->wakeOutbound(); });

    auto ran = (*host)->run();
    // The window is gone: the language servers are ended politely (shutdown, exit, a
    // bounded wait), the debug adapters and the Flutter daemon by closing their input and
    // a bounded wait. Nothing they say is for the page any more, and the queue is emptied
    // once so that no thread is left waiting for room in it while they are joined.
    app.setCtx(nullptr);
    queue.setWaker({});
    (void)queue.drain(static_cast<std::size_t>(-1));
    app.stopServices();
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().message.c_str());
        endProcess(1);
    }
    endProcess(0);
}
