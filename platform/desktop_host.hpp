#pragma once

// The desktop host: one native window holding a web view that shows the embedded page,
// the channel between that page and the back end, and the system's file dialogs.
// desktop_host_linux.cpp implements it with GTK and WebKitGTK, desktop_host_windows.cpp
// with Win32 and WebView2; the rules both keep alike are in host_rules.hpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_filter.hpp"
#include "base/result.hpp"
#include "platform/dialogs.hpp"
#include "platform/window_close.hpp"

namespace ketril::platform {

struct ServedFile {
    const unsigned char* data;  // lives as long as the program
    std::size_t size;
    std::string_view mimeType;
    // `data` holds the file gzipped; the host inflates it as it hands it to the page,
    // and `fileSize` is the file's own size.
    bool gzipped = false;
    std::size_t fileSize = 0;
};

struct HostOptions {
    std::string title;
    int width = 1280;
    int height = 800;
    // The page's origin, SCHEME://HOST/ (on Windows https://HOST.localhost/, a secure
    // origin to WebView2); only addresses under it may be loaded or shown.
    std::string scheme = "app";
    std::string host = "ketril";
    // The file served for a request path, or nothing for a missing file.
    std::function<std::optional<ServedFile>(std::string_view path)> serve;
    // Injected at document start: gives the page its side of the channel.
    std::string bridgeScript;
    // The page function that receives one batch: called as NAME(<batch>, <paced>), where
    // <paced> is true while output floods (the page then holds the batch's slot until it
    // has drawn a frame). The batch's slot is free once the value it returns settles.
    std::string deliverFunction;
    // A message from the page (a bridge call); called on the window's thread, must not block.
    std::function<void(std::string)> onMessage;
    // Takes up to `maxBytes` of waiting items as one JSON array text; empty when none.
    std::function<std::string(std::size_t maxBytes)> drainOutbound;
    // Runs once, on a task of its own, after the window and its web view exist.
    std::function<void()> onStartup;
    // PNG bytes of the window icon; may be empty.
    std::string_view iconPng;
    // Sent as the Content-Security-Policy header of every page file; empty sends none.
    std::string contentSecurityPolicy;
    // Test builds only: let the web view's automation (WebDriver) drive the window; on
    // Windows the developer tools are then enabled too. Off in the product.
    bool allowAutomation = false;
    // The environment variables that switch on an inspector (WEBKIT_INSPECTOR_* for
    // WebKit; WebView2's extra browser arguments and script debugger pipe) left in place;
    // every other one is cleared before the web view starts, so that no inspector can be
    // switched on from outside. Empty in the product; the test build keeps the channel its
    // WebDriver connects by.
    std::vector<std::string> keptInspectorVariables;
    // Told the address of every resource the page starts to load (tests check that
    // nothing leaves the app's own origin); may be empty.
    std::function<void(std::string_view address)> onResourceLoad;
    // Called on the window's thread when the user asks to close the window and the page
    // is to decide (window_close.hpp); it must not block, and the page's answer comes
    // back through answerCloseRequest. Empty: the window closes at once.
    std::function<void()> onCloseRequested;
    // Called on the window's thread when the page's process has ended (it crashed, ran
    // out of memory or was ended from outside), with the reason in words ("it crashed");
    // it must not block. The host loads the page again unless it keeps stopping
    // (PageRestarts), and says so in the window then; until the new page says its channel
    // exists, the outbound queue holds what it has for it.
    std::function<void(std::string_view why)> onPageStopped;
};

class DesktopHost {
public:
    // Opens the connection to the display and builds the window; fails with a message
    // (no display, or a request filter WebKit would not compile) without showing anything.
    // The page can load nothing but its own origin's files: every other request is
    // blocked inside the web view, whatever the page asks for, and every navigation away
    // from the origin and every new window is refused.
    [[nodiscard]] static Result<std::unique_ptr<DesktopHost>> create(HostOptions options);
    virtual ~DesktopHost() = default;

    // Loads the page, shows the window once it has loaded, and runs until it is closed.
    [[nodiscard]] virtual Result<void> run() = 0;

    // Runs `task` on the window's thread, soon and in the order posted. Any thread. This is
    // the one way back to the window: waking the outbound queue and showing a dialog are
    // two uses of it.
    virtual void post(std::function<void()> task) = 0;

    // Tells the window's thread that items wait in the outbound queue. Any thread.
    virtual void wakeOutbound() = 0;

    // The system's folder and open-file dialogs, shown over this window.
    [[nodiscard]] virtual std::shared_ptr<Dialogs> dialogs() = 0;

    // The page's answer to the last close request; closes the window when the answer
    // says so. Any thread. A host that never asks the page ignores it.
    virtual void answerCloseRequest(CloseAnswer) {}
};

}  // namespace ketril::platform
