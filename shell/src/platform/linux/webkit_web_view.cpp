#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/linux/gtk_main_window.hpp"
#include "platform/ui_factory.hpp"

namespace ov::platform {

namespace {

// The script world in which the shell receives page messages. Page scripts always run in the
// page's own world, so they can reach the handler only through window.ipc below.
constexpr const char* IPC_WORLD = "ovshell";
constexpr const char* IPC_HANDLER = "ovipc";

// Page world, top-level frame, document start: a frozen window.ipc whose postMessage hands the
// text to the shell's world as the detail of a window event. Frames and other windows have no
// window.ipc and cannot raise events on this window across origins.
constexpr const char* PAGE_IPC_SCRIPT = R"JS((function () {
    'use strict';
    var dispatch = Function.prototype.call.bind(EventTarget.prototype.dispatchEvent);
    var Message = CustomEvent;
    var target = window;
    var ipc = Object.freeze({
        postMessage: function (text) {
            dispatch(target, new Message('ovshell:ipc', {detail: String(text)}));
        }
    });
    Object.defineProperty(window, 'ipc', {value: ipc, writable: false, configurable: false});
})();)JS";

// The shell's world, top-level frame, document start: passes each text on with the address of
// the document it came from.
constexpr const char* WORLD_IPC_SCRIPT = R"JS((function () {
    'use strict';
    var handler = window.webkit.messageHandlers.ovipc;
    window.addEventListener('ovshell:ipc', function (event) {
        if (typeof event.detail === 'string')
            handler.postMessage({href: location.href, text: event.detail});
    }, true);
})();)JS";

std::string take_string(char* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// The text of a string member of a JavaScript object, or nullopt.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (value != nullptr && jsc_value_is_string(value))
        text = take_string(jsc_value_to_string(value));
    if (value != nullptr) g_object_unref(value);
    return text;
}

void add_user_script(WebKitUserContentManager* manager, const char* source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

class WebKitMainView final : public WebView {
public:
    WebKitMainView(GtkMainWindow& window, WebViewSettings settings)
        : m_window(window), m_settings(std::move(settings)) {}

    ~WebKitMainView() override {
        if (m_view != nullptr) {
            g_signal_handlers_disconnect_by_data(m_view, this);
            m_window.detach_web_view();
            gtk_widget_destroy(GTK_WIDGET(m_view));
            g_object_unref(m_view);
        }
        if (m_content != nullptr) {
            g_signal_handlers_disconnect_by_data(m_content, this);
            g_object_unref(m_content);
        }
        if (m_context != nullptr) g_object_unref(m_context);
        if (m_data != nullptr) g_object_unref(m_data);
    }
    WebKitMainView(const WebKitMainView&) = delete;
    WebKitMainView& operator=(const WebKitMainView&) = delete;

    Result<void> build() {
        std::error_code ec;
        std::filesystem::create_directories(m_settings.profile_dir, ec);
        if (ec) return fail("create the web view profile folder: " + ec.message());
        const std::string profile = m_settings.profile_dir.string();
        const std::string cache = (m_settings.profile_dir / "cache").string();
        m_data = webkit_website_data_manager_new("base-data-directory", profile.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr);
        const std::string cookies = (m_settings.profile_dir / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(m_data), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

        m_context = webkit_web_context_new_with_website_data_manager(m_data);
        webkit_web_context_register_uri_scheme(m_context, "ovapp", on_app_request, this, nullptr);

        m_content = webkit_user_content_manager_new();
        if (!webkit_user_content_manager_register_script_message_handler_in_world(
                m_content, IPC_HANDLER, IPC_WORLD))
            return fail("register the page message handler");
        g_signal_connect(m_content, "script-message-received::ovipc", G_CALLBACK(on_ipc), this);
        add_user_script(m_content, WORLD_IPC_SCRIPT, IPC_WORLD);
        add_user_script(m_content, PAGE_IPC_SCRIPT, nullptr);
        if (!m_settings.document_script.empty())
            add_user_script(m_content, m_settings.document_script.c_str(), nullptr);

        WebKitSettings* settings = webkit_settings_new();
        // Every window.open reaches the new-window handler, which opens no window itself.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                                  "user-content-manager", m_content, "settings",
                                                  settings, nullptr));
        g_object_unref(settings);
        if (view == nullptr) return fail("create the web view");
        m_view = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);

        const PhysicalSize size = m_window.client_size();
        const double scale = m_window.scale_factor();
        m_window.attach_web_view(view, {0, 0, size.width / scale, size.height / scale});
        gtk_widget_grab_focus(view);
        load_url(m_settings.first_url);
        return {};
    }

    void run_script(const std::string& script) override {
        webkit_web_view_evaluate_javascript(m_view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void load_url(const std::string& url) override {
        m_first_request_headers.clear();
        webkit_web_view_load_uri(m_view, url.c_str());
    }

    void load_url_with_headers(const std::string& url,
                               const std::vector<HttpHeader>& headers) override {
        WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
        if (SoupMessageHeaders* http = webkit_uri_request_get_http_headers(request)) {
            for (const auto& header : headers)
                soup_message_headers_replace(http, header.name.c_str(), header.value.c_str());
        }
        m_first_request_headers = headers;
        webkit_web_view_load_request(m_view, request);
        g_object_unref(request);
    }

    void clear_browsing_data() override {
        webkit_website_data_manager_clear(m_data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                          nullptr);
    }

    void set_visible(bool visible) override { m_window.set_web_view_visible(visible); }

    void set_bounds(LogicalRect bounds) override { m_window.set_web_view_bounds(bounds); }

private:
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
        const auto& settings = static_cast<WebKitMainView*>(self)->m_settings;
        SchemeResponse answer{.status = 404, .content_type = "text/plain", .body = {}};
        if (settings.app_scheme)
            answer = settings.app_scheme(webkit_uri_scheme_request_get_uri(request));
        GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        const std::string content_type(answer.content_type);
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    static void on_ipc(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        const auto& settings = static_cast<WebKitMainView*>(self)->m_settings;
        JSCValue* message = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_object(message)) return;
        auto href = string_member(message, "href");
        auto text = string_member(message, "text");
        if (href && text && settings.on_message)
            settings.on_message(std::move(*text), std::move(*href));
    }

    void new_window(WebKitNavigationAction* action) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        if (m_settings.on_new_window)
            m_settings.on_new_window(
                {.url = uri != nullptr ? uri : "",
                 .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE});
    }

    // WebKit sends a navigation's extra headers again with every redirect of it (the bearer
    // header of the session hand-off would reach the site's start page too). They belong to the
    // first request only: such a redirect is followed by a fresh load of its target instead.
    bool follow_redirect_without_headers(WebKitPolicyDecision* decision) {
        if (m_first_request_headers.empty()) return false;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (!webkit_navigation_action_is_redirect(action)) return false;
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        SoupMessageHeaders* http =
            request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
        if (http == nullptr || std::ranges::none_of(m_first_request_headers, [&](const auto& h) {
                const char* value = soup_message_headers_get_one(http, h.name.c_str());
                return value != nullptr && h.value == value;
            }))
            return false;  // another frame's redirect, or one that carries none of them
        const char* target = webkit_uri_request_get_uri(request);
        if (target == nullptr) return false;
        const std::string address = target;
        m_first_request_headers.clear();
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(m_view, address.c_str());
        return true;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
        auto& view = *static_cast<WebKitMainView*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return view.follow_redirect_without_headers(decision) ? TRUE : FALSE;
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        webkit_policy_decision_ignore(decision);
        view.new_window(action);
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
        static_cast<WebKitMainView*>(self)->new_window(action);
        return nullptr;  // no window is ever opened
    }

    GtkMainWindow& m_window;
    WebViewSettings m_settings;
    WebKitWebsiteDataManager* m_data = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    std::vector<HttpHeader> m_first_request_headers;  // of the latest load with headers
};

}  // namespace

Result<std::unique_ptr<WebView>> create_web_view(Window& window, WebViewSettings settings) {
    auto* main_window = dynamic_cast<GtkMainWindow*>(&window);
    if (main_window == nullptr) return fail("the web view needs the main window");
    auto view = std::make_unique<WebKitMainView>(*main_window, std::move(settings));
    if (auto built = view->build(); !built)
        return fail(std::move(built).error().with_context("create the web view"));
    return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace ov::platform
