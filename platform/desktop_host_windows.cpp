#include "platform/desktop_host.hpp"

// The desktop host on Windows: a Win32 window filled by a WebView2 controller. The page
// is served from the embedded files on a secure origin of its own through
// WebResourceRequested, which also refuses every request that is not the page's own; the
// channel runs over chrome.webview.postMessage one way and ExecuteScript the other. What
// is not WebView2's own (which requests are allowed, batches, pacing, the page-ready
// gate) follows the rules the Linux host follows too (host_rules.hpp).
// WebView2Loader.dll is loaded at run time, so the build needs only the SDK's header.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <future>
#include <thread>
#include <type_traits>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "WebView2.h"
#include "platform/delivery_pieces.hpp"
#include "platform/desktop_host_windows.hpp"
#include "platform/gzip.hpp"
#include "platform/host_rules.hpp"
#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

using windows::narrow;
using windows::widen;

constexpr UINT kRunTasksMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"KetrilWorkbenchWindow";
constexpr wchar_t kRuntimeDownloadPage[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using VersionFunction = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);

// A function of the loader DLL, typed; the detour through void(*)() is the cast that
// GetProcAddress's results are meant to take.
template <class Function>
Function loaderFunction(HMODULE loader, const char* name) {
    FARPROC found = loader ? ::GetProcAddress(loader, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// A COM callback object around a lambda: the SDK's completion and event handlers each
// have one Invoke, so one template serves them all. The interface's id is passed in, as
// MinGW has no __uuidof for the SDK's interfaces (the header defines their IID_ names).
template <class Interface, class... Arguments>
class Callback final : public Interface {
public:
    Callback(const IID& id, std::function<HRESULT(Arguments...)> body) : m_id(id), m_body(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == m_id) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return m_body(arguments...); }

private:
    std::atomic<ULONG> m_references{1};
    IID m_id;
    std::function<HRESULT(Arguments...)> m_body;
};

template <class Interface, class... Arguments>
Interface* callback(const IID& id, std::type_identity_t<std::function<HRESULT(Arguments...)>> body) {
    return new Callback<Interface, Arguments...>(id, std::move(body));
}

// Holds one COM reference and releases it.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }
    void reset(T* value = nullptr) {
        if (m_value) m_value->Release();
        m_value = value;
    }
    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    T** put() {
        reset();
        return &m_value;
    }
    explicit operator bool() const { return m_value != nullptr; }

private:
    T* m_value = nullptr;
};

std::string takeCoString(LPWSTR text) {
    std::string out = text ? narrow(text) : std::string();
    ::CoTaskMemFree(text);
    return out;
}

// Loads WebView2Loader.dll (shipped beside the program) and checks that a runtime is
// installed. When none is, the program cannot show its window: it says so, offers to open
// the runtime's download page in the browser (installing is the user's step), and ends.
Result<HMODULE> loadRuntime() {
    HMODULE loader = ::LoadLibraryW(L"WebView2Loader.dll");
    auto version = loaderFunction<VersionFunction>(loader, "GetAvailableCoreWebView2BrowserVersionString");
    LPWSTR found = nullptr;
    if (version && SUCCEEDED(version(nullptr, &found)) && found) {
        ::CoTaskMemFree(found);
        return loader;
    }
    int answer = ::MessageBoxW(nullptr,
                               L"Ketril Builder shows its window with the Microsoft Edge WebView2 Runtime, which is not "
                               L"installed on this computer.\n\n"
                               L"Choose OK to open the runtime's download page in your browser. Install the runtime from "
                               L"there, then start Ketril Builder again.",
                               L"WebView2 Runtime needed", MB_OKCANCEL | MB_ICONWARNING);
    if (answer == IDOK) ::ShellExecuteW(nullptr, L"open", kRuntimeDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
    if (loader) ::FreeLibrary(loader);
    return fail("the WebView2 runtime is not installed");
}

class WebView2DesktopHost final : public DesktopHost {
public:
    WebView2DesktopHost(HostOptions options, HMODULE loader)
        : m_options(std::move(options)), m_origin(windows::pageOrigin(m_options)), m_loader(loader),
          m_tasks([this] { wake(); }) {}
    ~WebView2DesktopHost() override {
        m_controller.reset();
        m_view.reset();
        if (m_window) ::DestroyWindow(m_window);
        if (m_loader) ::FreeLibrary(m_loader);
    }

    Result<void> build();
    Result<void> run() override;
    void post(std::function<void()> task) override { m_tasks.post(std::move(task)); }
    void wakeOutbound() override;
    void answerCloseRequest(CloseAnswer answer) override;
    std::shared_ptr<Dialogs> dialogs() override;

private:
    // The close button, Alt+F4 or the system menu: true keeps the window open.
    bool keepOpenOnClose();
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void wake() {
        if (m_window) ::PostMessageW(m_window, kRunTasksMessage, 0, 0);
    }
    HRESULT environmentCreated(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT controllerCreated(HRESULT result, ICoreWebView2Controller* controller);
    void configureView();
    void serve(ICoreWebView2WebResourceRequestedEventArgs* arguments);
    void refuseForeignNavigation(ICoreWebView2NavigationStartingEventArgs* arguments);
    void received(const std::string& message);
    void pageFailed(ICoreWebView2ProcessFailedEventArgs* arguments);
    void pingPage(std::uint64_t ping);
    void drain();
    void fitToWindow();

    HostOptions m_options;
    PageOrigin m_origin;
    HMODULE m_loader;
    windows::UiTaskQueue m_tasks;
    HWND m_window = nullptr;
    ComRef<ICoreWebView2Environment> m_environment;
    ComRef<ICoreWebView2Controller> m_controller;
    ComRef<ICoreWebView2> m_view;
    std::string m_failure;
    bool m_shown = false;
    PageDelivery m_delivery;
    CloseGuard m_closeGuard;  // the window's thread only
    PageRestarts m_restarts;  // the window's thread only
};

Result<void> WebView2DesktopHost::build() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The icon of the executable's resources (id 1), when it has one.
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);
    m_window = ::CreateWindowExW(0, kWindowClass, widen(m_options.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, m_options.width, m_options.height, nullptr, nullptr, instance, this);
    if (!m_window) return fail(windows::systemMessage(::GetLastError()));
    return {};
}

LRESULT CALLBACK WebView2DesktopHost::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2DesktopHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case kRunTasksMessage:
        if (self) self->m_tasks.runPending();
        return 0;
    case WM_SIZE:
        if (self) self->fitToWindow();
        return 0;
    case WM_CLOSE:
        // Not closed yet: the page may hold unsaved work and is asked first.
        if (self && self->keepOpenOnClose()) return 0;
        return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_DESTROY:
        if (self) self->m_window = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

bool WebView2DesktopHost::keepOpenOnClose() {
    auto page = m_delivery.isPageReady() ? CloseGuard::PageState::CanAnswer : CloseGuard::PageState::CannotAnswer;
    return m_closeGuard.keepOpen(page, m_options.onCloseRequested, [this](std::uint64_t ping) { pingPage(ping); });
}

// A script of nothing: it completes once the page's thread is free to run it, and never
// (or with a failure) when the page hangs or its process has gone.
void WebView2DesktopHost::pingPage(std::uint64_t ping) {
    if (!m_view) return;
    ComRef<ICoreWebView2ExecuteScriptCompletedHandler> answered;
    answered.reset(callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [this, ping](HRESULT result, LPCWSTR) {
            if (SUCCEEDED(result)) m_closeGuard.pingAnswered(ping);
            return S_OK;
        }));
    m_view->ExecuteScript(L"0", answered.get());
}

// A process of the web view ended. When it took the page with it (the page's own process,
// or the whole browser), whatever was on its way to the page is lost and so is any
// question put to it; the page is loaded again and says so when it is back, unless it
// keeps stopping or the web view itself is gone, in which case a message says so and
// the window closes at the next request. A page that only hangs is left to the close
// guard's ping; helper processes start again by themselves.
void WebView2DesktopHost::pageFailed(ICoreWebView2ProcessFailedEventArgs* arguments) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    arguments->get_ProcessFailedKind(&kind);
    const bool browserGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!browserGone && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
    PageStopReason why = PageStopReason::Crashed;
    ComRef<ICoreWebView2ProcessFailedEventArgs2> detailed;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (SUCCEEDED(arguments->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                            reinterpret_cast<void**>(detailed.put()))) &&
        SUCCEEDED(detailed->get_Reason(&reason))) {
        if (reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY) why = PageStopReason::OutOfMemory;
        if (reason == COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED) why = PageStopReason::Ended;
    }
    m_delivery.pageGone();  // the batches on their way went with the page
    m_closeGuard.pageGone();
    if (m_options.onPageStopped) m_options.onPageStopped(describePageStop(why));
    const bool repeatedly = !browserGone && !m_restarts.mayReload();
    if (!browserGone && !repeatedly) {
        m_view->Navigate(widen(m_origin.address()).c_str());
        return;
    }
    // Shown once this event has returned: the web view takes no nested message loop
    // inside its own events.
    post([this, message = widen(pageGivenUpMessage(why, repeatedly))] {
        ::MessageBoxW(m_window, message.c_str(), widen(m_options.title).c_str(), MB_OK | MB_ICONERROR);
    });
}

void WebView2DesktopHost::answerCloseRequest(CloseAnswer answer) {
    post([this, answer] {
        if (m_closeGuard.answer(answer) && m_window) ::DestroyWindow(m_window);  // WM_DESTROY ends the loop
    });
}

void WebView2DesktopHost::fitToWindow() {
    if (!m_controller || !m_window) return;
    RECT bounds{};
    ::GetClientRect(m_window, &bounds);
    m_controller->put_Bounds(bounds);
}

Result<void> WebView2DesktopHost::run() {
    auto create = loaderFunction<CreateEnvironmentFunction>(m_loader, "CreateCoreWebView2EnvironmentWithOptions");
    if (!create) return fail("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");
    // The web view keeps its profile under the user's local application data.
    std::wstring profile;
    wchar_t* local = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local)) && local)
        profile = std::wstring(local) + L"\\Ketril\\WebView2";
    ::CoTaskMemFree(local);
    HRESULT started = create(nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr,
                             callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                      ICoreWebView2Environment*>(
                                 IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, [this](HRESULT result, ICoreWebView2Environment* environment) {
                                     return environmentCreated(result, environment);
                                 }));
    if (FAILED(started)) return fail("the web view could not start: " + windows::systemMessage(static_cast<unsigned long>(started)));

    // The start-up hook runs beside the page's loading and is joined when the window closes.
    std::thread startup;
    if (m_options.onStartup) startup = std::thread(m_options.onStartup);
    // Tasks posted before the loop ran have had their wake-up already; one more makes
    // sure they run now.
    wake();
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (startup.joinable()) startup.join();
    if (!m_failure.empty()) return fail(m_failure);
    return {};
}

HRESULT WebView2DesktopHost::environmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        m_failure = "the web view could not start: " + windows::systemMessage(static_cast<unsigned long>(result));
        ::DestroyWindow(m_window);
        return S_OK;
    }
    environment->AddRef();
    m_environment.reset(environment);
    return environment->CreateCoreWebView2Controller(
        m_window, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, [this](HRESULT done, ICoreWebView2Controller* controller) { return controllerCreated(done, controller); }));
}

HRESULT WebView2DesktopHost::controllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        m_failure = "the web view could not start: " + windows::systemMessage(static_cast<unsigned long>(result));
        ::DestroyWindow(m_window);
        return S_OK;
    }
    controller->AddRef();
    m_controller.reset(controller);
    controller->get_CoreWebView2(m_view.put());
    configureView();
    fitToWindow();
    m_view->Navigate(widen(m_origin.address()).c_str());
    return S_OK;
}

void WebView2DesktopHost::configureView() {
    ComRef<ICoreWebView2Settings> settings;
    m_view->get_Settings(settings.put());
    // The developer tools open only in a test build, for a driver that asks for them;
    // the page draws its own menus, so the web view's context menu never shows.
    settings->put_AreDevToolsEnabled(m_options.allowAutomation ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    ComRef<ICoreWebView2Settings3> accelerators;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(accelerators.put()))))
        accelerators->put_AreBrowserAcceleratorKeysEnabled(FALSE);

    std::string scripts = std::string(windows::channelAdapterScript()) + "\n" + m_options.bridgeScript;
    m_view->AddScriptToExecuteOnDocumentCreated(widen(scripts).c_str(), nullptr);

    // Every request passes through serve(), which answers the page's own and refuses the
    // rest: fetch, XMLHttpRequest, images, fonts, beacons, whatever the page asks for.
    // Workers' requests pass too where the runtime can say so (older runtimes raise the
    // event for the page's documents only).
    ComRef<ICoreWebView2_22> sourceKinds;
    if (SUCCEEDED(m_view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(sourceKinds.put()))))
        sourceKinds->AddWebResourceRequestedFilterWithRequestSourceKinds(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    else
        m_view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token{};
    m_view->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler, [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
                serve(arguments);
                return S_OK;
            }),
        &token);
    // Only the page's own origin may be shown, in the window or in a frame; every other
    // address is refused.
    m_view->add_NavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                refuseForeignNavigation(arguments);
                return S_OK;
            }),
        &token);
    m_view->add_FrameNavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                refuseForeignNavigation(arguments);
                return S_OK;
            }),
        &token);
    m_view->add_NewWindowRequested(
        callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler, [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
                arguments->put_Handled(TRUE);  // no new window, whatever the page asks
                return S_OK;
            }),
        &token);
    m_view->add_NavigationCompleted(
        callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
            IID_ICoreWebView2NavigationCompletedEventHandler, [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                if (!m_shown && m_window) {
                    m_shown = true;
                    ::ShowWindow(m_window, SW_SHOW);
                }
                return S_OK;
            }),
        &token);
    m_view->add_ProcessFailed(
        callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
            IID_ICoreWebView2ProcessFailedEventHandler, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
                pageFailed(arguments);
                return S_OK;
            }),
        &token);
    m_view->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler, [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
                LPWSTR text = nullptr;
                if (SUCCEEDED(arguments->TryGetWebMessageAsString(&text))) received(takeCoString(text));
                return S_OK;
            }),
        &token);
}

void WebView2DesktopHost::refuseForeignNavigation(ICoreWebView2NavigationStartingEventArgs* arguments) {
    LPWSTR uri = nullptr;
    arguments->get_Uri(&uri);
    if (!m_origin.owns(takeCoString(uri))) arguments->put_Cancel(TRUE);
}

void WebView2DesktopHost::serve(ICoreWebView2WebResourceRequestedEventArgs* arguments) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    arguments->get_Request(request.put());
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    std::string address = takeCoString(uri);
    if (m_options.onResourceLoad) m_options.onResourceLoad(address);
    PageResponse answer = answerRequest(m_options, m_origin, address);
    ComRef<ICoreWebView2WebResourceResponse> response;
    // The page's files live as long as the program; the stream copies them (a gzipped
    // one once inflated).
    std::optional<std::string> inflated;
    if (answer.file && answer.file->gzipped) inflated = inflateGzip({answer.file->data, answer.file->size}, answer.file->fileSize);
    if (!answer.file) {
        m_environment->CreateWebResourceResponse(nullptr, answer.status, widen(answer.reason).c_str(), L"", response.put());
    } else if (answer.file->gzipped && !inflated) {
        m_environment->CreateWebResourceResponse(nullptr, 500, L"Damaged Page File", L"", response.put());
    } else {
        const BYTE* bytes = inflated ? reinterpret_cast<const BYTE*>(inflated->data()) : answer.file->data;
        const std::size_t size = inflated ? inflated->size() : answer.file->size;
        IStream* stream = ::SHCreateMemStream(bytes, static_cast<UINT>(size));
        std::wstring headers = widen(windows::responseHeaders(answer.file->mimeType, answer.headers));
        m_environment->CreateWebResourceResponse(stream, answer.status, widen(answer.reason).c_str(), headers.c_str(),
                                                 response.put());
        if (stream) stream->Release();
    }
    arguments->put_Response(response.get());
}

void WebView2DesktopHost::received(const std::string& message) {
    windows::PageMessage parsed = windows::parsePageMessage(message);
    switch (parsed.kind) {
    case windows::PageMessage::Kind::Call:
        if (m_options.onMessage) m_options.onMessage(std::move(parsed.text));
        break;
    case windows::PageMessage::Kind::Ready:
        m_delivery.pageReady();
        drain();
        break;
    case windows::PageMessage::Kind::Delivered:
        if (auto number = deliveredBatchNumber(parsed.text)) {
            m_delivery.batchSettled(*number);
            drain();
        }
        break;
    case windows::PageMessage::Kind::Unknown:
        break;
    }
}

void WebView2DesktopHost::wakeOutbound() {
    if (!m_delivery.scheduleDrain()) return;
    post([this] {
        m_delivery.drainStarted();
        drain();
    });
}

void WebView2DesktopHost::drain() {
    if (!m_view) return;
    while (auto batch = m_delivery.nextBatch(m_options.drainOutbound)) {
        // A batch with a long string goes as several scripts, run in order; the last one
        // hands the batch over.
        std::vector<std::string> scripts = deliveryScripts(m_options.deliverFunction, *batch);
        for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
            std::wstring piece = widen(scripts[i]);
            scripts[i] = std::string();
            (void)m_view->ExecuteScript(piece.c_str(), nullptr);
        }
        std::wstring script = widen(scripts.back());
        if (FAILED(m_view->ExecuteScript(script.c_str(), nullptr))) {
            // The script never ran, so the page will not free the slot: free it here, and
            // say that the batch is lost.
            std::fprintf(stderr, "Error: a batch did not reach the page\n");
            m_delivery.batchSettled(batch->number);
            return;
        }
    }
}

// The system's folder and file dialogs, run on the window's thread for a worker that
// waits for the answer.
class WindowsDialogs final : public Dialogs {
public:
    explicit WindowsDialogs(WebView2DesktopHost& host, HWND* window) : m_host(host), m_window(window) {}
    Result<std::string> chooseFolder(const std::string& title) override { return ask(title, {}, true); }
    Result<std::string> chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override {
        return ask(title, filters, false);
    }

private:
    Result<std::string> ask(const std::string& title, const std::vector<FileFilter>& filters, bool folder);
    WebView2DesktopHost& m_host;
    HWND* m_window;
};

Result<std::string> showDialog(HWND owner, const std::string& title, const std::vector<FileFilter>& filters, bool folder) {
    ComRef<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.put()))))
        return fail("the file dialog is not available");
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM;
    if (folder) options |= FOS_PICKFOLDERS;
    dialog->SetOptions(options);
    dialog->SetTitle(widen(title).c_str());
    std::vector<std::wstring> texts;
    std::vector<COMDLG_FILTERSPEC> specs;
    texts.reserve(filters.size() * 2);
    for (const auto& filter : filters) {
        texts.push_back(widen(filter.displayName));
        texts.push_back(widen(filter.pattern));
    }
    for (size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (FAILED(dialog->Show(owner))) return fail("cancelled", ErrorKind::Cancelled);
    ComRef<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return fail("cancelled", ErrorKind::Cancelled);
    LPWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return fail("the chosen item is not a file system path");
    return takeCoString(path);
}

Result<std::string> WindowsDialogs::ask(const std::string& title, const std::vector<FileFilter>& filters, bool folder) {
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    m_host.post([=, this] { answer->set_value(showDialog(*m_window, title, filters, folder)); });
    return future.get();
}

std::shared_ptr<Dialogs> WebView2DesktopHost::dialogs() {
    return std::make_shared<WindowsDialogs>(*this, &m_window);
}

}  // namespace

Result<std::unique_ptr<DesktopHost>> DesktopHost::create(HostOptions options) {
    windows::clearDebuggerVariables(options.keptInspectorVariables);
    // The window's thread is a single-threaded apartment, as WebView2 and the shell's
    // dialogs require.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto loader = loadRuntime();
    if (!loader) return std::unexpected(loader.error());
    auto host = std::make_unique<WebView2DesktopHost>(std::move(options), *loader);
    if (auto built = host->build(); !built) return std::unexpected(built.error());
    return std::unique_ptr<DesktopHost>(std::move(host));
}

}  // namespace ketril::platform
