#include "platform/desktop_host.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <thread>
#include <webkit2/webkit2.h>

#include "platform/delivery_pieces.hpp"
#include "platform/file_pattern.hpp"
#include "platform/graphics_probe.hpp"
#include "platform/host_rules.hpp"
#include "platform/window_close.hpp"

extern char** environ;

namespace ketril::platform {

namespace {

// Where no real GPU draws, the program keeps Mesa's software GL driver out of its own
// memory: the page is drawn without compositing, so this process never draws with GL,
// yet GTK (GLX, when it opens the display) and WebKit (an EGL display, when its context
// is made) would each load the driver, and with it LLVM: about 24 MB of relocated pages
// this process would carry for nothing. Both read a variable at that one moment; it is
// set only for that moment and put back at once, so the web process (which needs its
// EGL display and gets the driver), the shell and everything the user runs from it see
// the environment as it was.
// libglvnd reads its vendor list from this variable when the first EGL call is made;
// /dev/null names no vendor (and nobody can put one there).
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kNoEglVendor = "/dev/null";

// Sets an environment variable until the end of the scope, then puts back what was
// there (or nothing).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class GtkDesktopHost final : public DesktopHost {
public:
    GtkDesktopHost(HostOptions options, bool softwareOnly)
        : m_options(std::move(options)), m_origin(m_options.scheme + "://" + m_options.host + "/"),
          m_softwareOnly(softwareOnly) {}
    ~GtkDesktopHost() override = default;

    [[nodiscard]] Result<void> build();
    Result<void> run() override;
    void post(std::function<void()> task) override;
    void wakeOutbound() override;
    std::shared_ptr<Dialogs> dialogs() override;
    void answerCloseRequest(CloseAnswer answer) override;
    Result<std::string> runFileDialog(const std::string& title, GtkFileChooserAction action,
                                      const std::vector<FileFilter>& filters);

private:
    static void serveRequest(WebKitURISchemeRequest* request, gpointer self);
    static void messageReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void readyReceived(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static void deliveredReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void evaluated(GObject* view, GAsyncResult* result, gpointer self);
    static WebKitWebView* automationWebView(WebKitAutomationSession*, gpointer self);
    static gboolean closeRequested(GtkWidget*, GdkEvent*, gpointer self);
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    void drain();
    void pingPage(std::uint64_t ping);
    void showGivenUp(PageStopReason reason);
    bool isOwnAddress(const char* uri) const { return uri && m_origin.owns(uri); }
    [[nodiscard]] Result<WebKitUserContentFilter*> compileRequestFilter() const;

    HostOptions m_options;
    PageOrigin m_origin;
    // No real GPU draws here: the page is drawn without compositing, and the program
    // itself never loads a GL driver (see ScopedVariable's uses).
    bool m_softwareOnly;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    CloseGuard m_closeGuard;  // the window's thread only
    PageRestarts m_restarts;  // the window's thread only
    bool m_shown = false;
    PageDelivery m_delivery;
};

// What travels with a ping of the close guard to the page and back.
struct SentPing {
    GtkDesktopHost* host;
    std::uint64_t ping;
};

// A regular expression matching `text` literally, written as the inside of a JSON string.
std::string regexLiteralInJson(std::string_view text) {
    constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/";
    std::string out;
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out += "\\\\";  // a backslash, escaped for JSON
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Empties and removes the folder the filter was compiled in. WebKit has mapped the
// compiled file by then, so it may go; the folder holds only plain files WebKit wrote,
// and nothing in it is followed.
void removeFilterFolder(const char* folder) {
    if (GDir* dir = g_dir_open(folder, 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            char* path = g_build_filename(folder, name, nullptr);
            g_unlink(path);
            g_free(path);
        }
        g_dir_close(dir);
    }
    g_rmdir(folder);
}

// Compiles the rule list that blocks every request whose scheme is not the page's own:
// fetch, XMLHttpRequest, images, fonts, WebSockets, beacons and the rest are refused
// inside WebKit before they reach the network. WebKit compiles rule lists into a store
// folder; a private temporary one is used and removed once the filter is loaded.
Result<WebKitUserContentFilter*> GtkDesktopHost::compileRequestFilter() const {
    std::string rules = R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
                        R"({"trigger":{"url-filter":"^)" +
                        regexLiteralInJson(m_options.scheme + ":") + R"("},"action":{"type":"ignore-previous-rules"}}])";
    GError* error = nullptr;
    char* folder = g_dir_make_tmp("ketril-filter-XXXXXX", &error);
    if (!folder) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("cannot make a folder for the request filter: " + message);
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    struct Outcome {
        bool done = false;
        WebKitUserContentFilter* filter = nullptr;
        std::string error;
    } outcome;
    webkit_user_content_filter_store_save(
        store, "requests", source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* failure = nullptr;
            out->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result,
                                                                       &failure);
            if (failure) {
                out->error = failure->message;
                g_error_free(failure);
            }
            out->done = true;
        },
        &outcome);
    // The window does not exist yet: wait here, on the window's thread, for the compiler.
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    g_bytes_unref(source);
    g_object_unref(store);
    removeFilterFolder(folder);
    g_free(folder);
    if (!outcome.filter) return fail("cannot compile the request filter: " + outcome.error);
    return outcome.filter;
}

Result<void> GtkDesktopHost::build() {
    WebKitWebContext* context = nullptr;
    {
        // WebKit opens its EGL display here, in this process, once.
        std::optional<ScopedVariable> noEgl;
        if (m_softwareOnly) noEgl.emplace(kEglVendorFiles, kNoEglVendor);
        context = webkit_web_context_get_default();
    }
    // Automation is allowed, and the view exists, before anything runs the main loop
    // (compiling the request filter at the end does): a driver that connects to the
    // inspector server in that moment and asks for a session is otherwise refused or
    // given no view, and waits for ever.
    if (m_options.allowAutomation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "ketril");
                             webkit_application_info_set_version(info, 1, 0, 0);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view", G_CALLBACK(automationWebView), self);
                         }),
                         this);
    }

    // One page, loaded once and never navigated away from: no page cache, and only the
    // small memory cache a single document needs.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(context, m_options.scheme.c_str(), serveRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, m_options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_options.scheme.c_str());
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ketril", G_CALLBACK(messageReceived), this);
    g_signal_connect(content, "script-message-received::ketrilReady", G_CALLBACK(readyReceived), this);
    const std::string delivered(kDeliveredHandler);
    g_signal_connect(content, ("script-message-received::" + delivered).c_str(), G_CALLBACK(deliveredReceived), this);
    webkit_user_content_manager_register_script_message_handler(content, "ketril");
    webkit_user_content_manager_register_script_message_handler(content, "ketrilReady");
    webkit_user_content_manager_register_script_message_handler(content, delivered.c_str());
    WebKitUserScript* script = webkit_user_script_new(m_options.bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context", context,
                                          "is-controlled-by-automation", m_options.allowAutomation ? TRUE : FALSE, nullptr));

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // Composited layers drawn by a software GL renderer cost more than they save (its
    // threads take a large share of the web process's time, and every key waits for
    // them): where no real GPU can draw, the page is drawn without compositing.
    if (m_softwareOnly)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The page draws its own menus; WebKit's context menu never shows.
    g_signal_connect(m_view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                              WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    // No new windows, whatever the page asks.
    g_signal_connect(m_view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(loadChanged), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(webProcessTerminated), this);
    if (m_options.onResourceLoad)
        g_signal_connect(m_view, "resource-load-started",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer self) {
                             const char* uri = webkit_uri_request_get_uri(request);
                             static_cast<GtkDesktopHost*>(self)->m_options.onResourceLoad(uri ? uri : "");
                         }),
                         this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_options.width, m_options.height);
    if (!m_options.iconPng.empty()) {
        GInputStream* stream = g_memory_input_stream_new_from_data(m_options.iconPng.data(),
                                                                   static_cast<gssize>(m_options.iconPng.size()), nullptr);
        // Window managers show the icon at 256 pixels at most; a larger image would be kept
        // whole in this process (and in the X server's window property) for nothing: a
        // 1024-pixel logo costs 4 MB decoded, one of 256 a sixteenth of that.
        constexpr int kIconPixels = 256;
        GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
        const int width = icon ? gdk_pixbuf_get_width(icon) : 0;
        const int height = icon ? gdk_pixbuf_get_height(icon) : 0;
        if (const int longer = std::max(width, height); longer > kIconPixels) {
            GdkPixbuf* smaller = gdk_pixbuf_scale_simple(icon, std::max(1, width * kIconPixels / longer),
                                                         std::max(1, height * kIconPixels / longer), GDK_INTERP_HYPER);
            g_object_unref(icon);
            icon = smaller;
        }
        if (icon) {
            gtk_window_set_icon(GTK_WINDOW(m_window), icon);
            g_object_unref(icon);
        }
        g_object_unref(stream);
    }
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(closeRequested), this);
    gtk_widget_show(GTK_WIDGET(m_view));

    // The filter is in place before run() loads the first page.
    auto filter = compileRequestFilter();
    if (!filter) {
        g_object_unref(content);
        return std::unexpected(filter.error());
    }
    webkit_user_content_manager_add_filter(content, *filter);
    webkit_user_content_filter_unref(*filter);
    g_object_unref(content);
    return {};
}

Result<void> GtkDesktopHost::run() {
    std::string start = m_options.scheme + "://" + m_options.host + "/";
    webkit_web_view_load_uri(m_view, start.c_str());
    // The start-up hook runs beside the page's loading; it only starts services, so it
    // has long ended by the time the window closes and can be joined then.
    std::thread startup;
    if (m_options.onStartup) startup = std::thread(m_options.onStartup);
    gtk_main();
    if (startup.joinable()) startup.join();
    return {};
}

void GtkDesktopHost::serveRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    PageResponse answer = answerRequest(self->m_options, self->m_origin, uri ? uri : "");
    if (!answer.file) {
        GError* error = answer.status == 403
                            ? g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused: %s", uri ? uri : "")
                            : g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const ServedFile* file = &*answer.file;
    GInputStream* stream = g_memory_input_stream_new_from_data(file->data, static_cast<gssize>(file->size), nullptr);
    gint64 length = static_cast<gint64>(file->size);
    if (file->gzipped) {
        // Inflated as WebKit reads it, a piece at a time: no copy of the whole file.
        GZlibDecompressor* inflater = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
        GInputStream* inflated = g_converter_input_stream_new(stream, G_CONVERTER(inflater));
        g_object_unref(inflater);
        g_object_unref(stream);
        stream = inflated;
        length = static_cast<gint64>(file->fileSize);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    std::string mime(file->mimeType);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), std::string(answer.reason).c_str());
    if (!answer.headers.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean GtkDesktopHost::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        if (!self->isOwnAddress(webkit_uri_request_get_uri(request))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void GtkDesktopHost::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    if (event == WEBKIT_LOAD_FINISHED && !self->m_shown) {
        self->m_shown = true;
        gtk_widget_show_all(self->m_window);
    }
}

void GtkDesktopHost::messageReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    if (self->m_options.onMessage) self->m_options.onMessage(std::move(message));
}

void GtkDesktopHost::readyReceived(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    self->m_delivery.pageReady();
    self->drain();
}

void GtkDesktopHost::deliveredReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    auto number = deliveredBatchNumber(text ? text : "");
    g_free(text);
    if (!number) return;
    self->m_delivery.batchSettled(*number);
    self->drain();
}

WebKitWebView* GtkDesktopHost::automationWebView(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkDesktopHost*>(data)->m_view;
}

void GtkDesktopHost::post(std::function<void()> task) {
    auto* posted = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkDesktopHost::wakeOutbound() {
    if (!m_delivery.scheduleDrain()) return;
    post([this] {
        m_delivery.drainStarted();
        drain();
    });
}

// A batch on its way: which host sent it, and its number, for the evaluation's answer.
struct SentBatch {
    GtkDesktopHost* host;
    std::uint64_t number;
};

void GtkDesktopHost::drain() {
    while (auto batch = m_delivery.nextBatch(m_options.drainOutbound)) {
        // The batch travels inside the script's text, and the page says through the
        // channel when it has taken it in, which frees the slot. Handed over as an
        // argument of webkit_web_view_call_async_javascript_function instead, it stays
        // behind in this process: with WebKitGTK 2.50 the program grew by the size of every
        // batch and never gave it back, while a script's text is freed once it is sent.
        // A batch with a long string goes as several scripts, run in order; the last one
        // hands the batch over, and its evaluation's answer is the one that counts.
        std::vector<std::string> scripts = deliveryScripts(m_options.deliverFunction, *batch);
        batch->items = std::string();
        for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
            webkit_web_view_evaluate_javascript(m_view, scripts[i].data(), static_cast<gssize>(scripts[i].size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            scripts[i] = std::string();
        }
        const std::string& script = scripts.back();
        webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, evaluated, new SentBatch{this, batch->number});
    }
}

void GtkDesktopHost::evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SentBatch> sent(static_cast<SentBatch*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    // The script ran: the page's word frees the slot, once the page has taken the batch in.
    if (!error) return;
    // The script did not run, or failed before the page had the batch (the page went
    // away): no word will come. The batch is lost; say so, so that a page that misses its
    // messages can be told from one that was never sent them.
    g_printerr("Error: a batch did not reach the page: %s\n", error->message);
    g_error_free(error);
    sent->host->m_delivery.batchSettled(sent->number);
    sent->host->drain();
}

Result<std::string> GtkDesktopHost::runFileDialog(const std::string& title, GtkFileChooserAction action,
                                                  const std::vector<FileFilter>& filters) {
    // The dialog runs on the window's thread while this worker waits for the answer.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> chosen = answer->get_future();
    post([this, answer, title, action, filters] {
        const char* accept = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select" : "_Open";
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(m_window), action, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        for (const FileFilter& entry : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry.displayName.c_str());
            std::string_view patterns(entry.pattern);
            while (!patterns.empty()) {
                size_t split = patterns.find(';');
                std::string pattern = caseInsensitiveGlob(patterns.substr(0, split));
                if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
                patterns = split == std::string_view::npos ? std::string_view() : patterns.substr(split + 1);
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        std::string path;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                path = name;
                g_free(name);
            }
        }
        gtk_widget_destroy(dialog);
        answer->set_value(std::move(path));
    });
    std::string path = chosen.get();
    if (path.empty()) return cancelled();
    return path;
}

// The host's dialogs, as the one dialog interface the operations use.
class HostDialogs final : public Dialogs {
public:
    explicit HostDialogs(GtkDesktopHost& host) : m_host(host) {}
    Result<std::string> chooseFolder(const std::string& title) override {
        return m_host.runFileDialog(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {});
    }
    Result<std::string> chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override {
        return m_host.runFileDialog(title, GTK_FILE_CHOOSER_ACTION_OPEN, filters);
    }

private:
    GtkDesktopHost& m_host;
};

std::shared_ptr<Dialogs> GtkDesktopHost::dialogs() {
    return std::make_shared<HostDialogs>(*this);
}

// The window manager's close button (or Alt+F4): returning TRUE keeps the window open.
gboolean GtkDesktopHost::closeRequested(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    auto page = self->m_delivery.isPageReady() ? CloseGuard::PageState::CanAnswer : CloseGuard::PageState::CannotAnswer;
    return self->m_closeGuard.keepOpen(page, self->m_options.onCloseRequested,
                                       [self](std::uint64_t ping) { self->pingPage(ping); })
               ? TRUE
               : FALSE;
}

// A script of nothing, evaluated in the page: it completes once the page's thread is free
// to run it, and never when the page hangs or its process has gone.
void GtkDesktopHost::pingPage(std::uint64_t ping) {
    constexpr std::string_view kNothing = "return 0;";
    webkit_web_view_call_async_javascript_function(
        m_view, kNothing.data(), static_cast<gssize>(kNothing.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<SentPing> sent(static_cast<SentPing*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) {
                g_object_unref(value);
                sent->host->m_closeGuard.pingAnswered(sent->ping);
            }
            if (error) g_error_free(error);  // no answer: the page is gone
        },
        new SentPing{this, ping});
}

// The page's process ended. Whatever was on its way to it is lost, and so is any question
// put to it; the page is loaded again (and says so when it is back), unless it keeps
// stopping, in which case the window says so itself and closes at the next request.
void GtkDesktopHost::webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkDesktopHost*>(data);
    const PageStopReason why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? PageStopReason::Crashed
                               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageStopReason::OutOfMemory
                                                                                    : PageStopReason::Ended;
    g_printerr("Error: the page stopped (%s)\n", std::string(describePageStop(why)).c_str());
    self->m_delivery.pageGone();
    self->m_closeGuard.pageGone();
    if (self->m_options.onPageStopped) self->m_options.onPageStopped(describePageStop(why));
    if (!self->m_restarts.mayReload()) {
        self->showGivenUp(why);
        return;
    }
    // Loaded afresh from its first address: the user script and the message handlers
    // come with the new process, and the new page says when its channel exists.
    webkit_web_view_load_uri(self->m_view, self->m_origin.address().c_str());
}

void GtkDesktopHost::showGivenUp(PageStopReason reason) {
    if (!m_window) return;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", pageGivenUpMessage(reason, true).c_str());
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_show(dialog);
}

void GtkDesktopHost::answerCloseRequest(CloseAnswer answer) {
    post([this, answer] {
        if (!m_closeGuard.answer(answer) || !m_window) return;
        GtkWidget* window = std::exchange(m_window, nullptr);
        gtk_widget_destroy(window);  // "destroy" ends the main loop
    });
}

}  // namespace

namespace {

// Clears every WEBKIT_INSPECTOR_* variable but the ones kept, before WebKit reads them:
// they would start a remote inspector that anyone on the machine could connect to.
void clearInspectorVariables(const std::vector<std::string>& kept) {
    constexpr std::string_view kInspectorVariables[] = {"WEBKIT_INSPECTOR_*"};
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    for (const std::string& name : inspectorVariablesToClear(environment, kInspectorVariables, kept, NameCase::Sensitive))
        ::unsetenv(name.c_str());
}

}  // namespace

Result<std::unique_ptr<DesktopHost>> DesktopHost::create(HostOptions options) {
    clearInspectorVariables(options.keptInspectorVariables);
    const bool softwareOnly = onlySoftwareRendering(probeGraphics());
    {
        // GTK opens GLX as it opens the display, unless told GL is off.
        std::optional<ScopedVariable> noGlx;
        if (softwareOnly) noGlx.emplace("GDK_GL", "disable");
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = std::getenv("DISPLAY");
            return fail(std::string("cannot open display") + (display && *display ? std::string(": ") + display : std::string()));
        }
    }
    auto host = std::make_unique<GtkDesktopHost>(std::move(options), softwareOnly);
    if (auto built = host->build(); !built) return std::unexpected(built.error());
    return std::unique_ptr<DesktopHost>(std::move(host));
}

}  // namespace ketril::platform
