#include "platform/windows/ui/webview2_host.hpp"

#include <shlwapi.h>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/app_origin.hpp"
#include "platform/windows/ui/webview2_creation.hpp"
#include "platform/windows/ui/webview2_handlers.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

// Top-level frame, document start: a frozen window.ipc whose postMessage hands the text to the
// shell, which learns the document's address from the runtime itself. Frames get none.
constexpr const char* IPC_SCRIPT = R"JS((function () {
    'use strict';
    if (window !== window.top) return;
    var webview = window.chrome.webview;
    var post = webview.postMessage.bind(webview);
    var ipc = Object.freeze({
        postMessage: function (text) {
            post(String(text));
        }
    });
    Object.defineProperty(window, 'ipc', {value: ipc, writable: false, configurable: false});
})();)JS";

// The runtime runs document scripts in every frame; the shell's is for the top-level one.
std::string top_frame_only(const std::string& script) {
    return "if (window === window.top) {\n" + script + "\n}";
}

// UTF-8 of a string the runtime allocated, which it leaves to the caller to free.
std::string take_text(LPWSTR text) {
    std::string utf8 = text != nullptr ? utf8_text(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 404:
            return L"Not Found";
        case 405:
            return L"Method Not Allowed";
        default:
            return L"Error";  // the runtime drops an answer with no phrase
    }
}

// A header block for a request, or none when a name or a value could end its line early or
// add a header of its own.
std::optional<std::wstring> header_block(const std::vector<HttpHeader>& headers) {
    constexpr std::string_view line_ends("\r\n\0", 3);
    std::string block;
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find_first_of(line_ends) != std::string::npos ||
            name.find(':') != std::string::npos ||
            value.find_first_of(line_ends) != std::string::npos)
            return std::nullopt;
        block += name + ": " + value + "\r\n";
    }
    return wide_text(block);
}

class WebView2Host final : public WebView {
public:
    WebView2Host(Win32MainWindow& window, WebViewSettings settings, WebView2Parts parts)
        : m_window(window), m_settings(std::move(settings)), m_parts(std::move(parts)) {}

    ~WebView2Host() override {
        m_window.set_on_focus(nullptr);
        m_parts.view->remove_WebMessageReceived(m_message_token);
        m_parts.view->remove_NewWindowRequested(m_new_window_token);
        m_parts.view->remove_WebResourceRequested(m_resource_token);
        m_parts.controller->Close();
    }
    WebView2Host(const WebView2Host&) = delete;
    WebView2Host& operator=(const WebView2Host&) = delete;

    Result<void> start() {
        ICoreWebView2* view = m_parts.view.get();
        if (FAILED(
                view->AddScriptToExecuteOnDocumentCreated(wide_text(IPC_SCRIPT).c_str(), nullptr)))
            return fail("cannot add the page bridge to the web view");
        if (!m_settings.document_script.empty() &&
            FAILED(view->AddScriptToExecuteOnDocumentCreated(
                wide_text(top_frame_only(m_settings.document_script)).c_str(), nullptr)))
            return fail("cannot add the document script to the web view");
        if (FAILED(view->AddWebResourceRequestedFilter(
                wide_text(std::string(APP_ORIGIN) + "/*").c_str(),
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
            return fail("cannot route the app's own pages to the shell");
        view->add_WebResourceRequested(ResourceRequested::make([this](auto*, auto* args) {
                                           answer_app_request(args);
                                           return S_OK;
                                       }).get(),
                                       &m_resource_token);
        view->add_WebMessageReceived(MessageReceived::make([this](auto*, auto* args) {
                                         pass_message(args);
                                         return S_OK;
                                     }).get(),
                                     &m_message_token);
        view->add_NewWindowRequested(NewWindowRequested::make([this](auto*, auto* args) {
                                         refuse_new_window(args);
                                         return S_OK;
                                     }).get(),
                                     &m_new_window_token);
        m_window.set_on_focus([this] { focus_page(); });
        const PhysicalSize size = m_window.client_size();
        set_bounds(
            {0, 0, size.width / m_window.scale_factor(), size.height / m_window.scale_factor()});
        m_parts.controller->put_IsVisible(TRUE);
        load_url(m_settings.first_url);
        return {};
    }

    void run_script(const std::string& script) override {
        m_parts.view->ExecuteScript(wide_text(script).c_str(), nullptr);
    }

    void load_url(const std::string& url) override {
        m_parts.view->Navigate(wide_text(url).c_str());
    }

    void load_url_with_headers(const std::string& url,
                               const std::vector<HttpHeader>& headers) override {
        const auto block = header_block(headers);
        const auto environment =
            m_parts.environment.query<ICoreWebView2Environment2>(IID_ICoreWebView2Environment2);
        const auto view = m_parts.view.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
        if (!block || !environment || !view) return;
        ComRef<ICoreWebView2WebResourceRequest> request;
        if (FAILED(environment->CreateWebResourceRequest(wide_text(url).c_str(), L"GET", nullptr,
                                                         block->c_str(), request.put())))
            return;
        view->NavigateWithWebResourceRequest(request.get());
    }

    void clear_browsing_data() override {
        const auto view = m_parts.view.query<ICoreWebView2_13>(IID_ICoreWebView2_13);
        ComRef<ICoreWebView2Profile> profile;
        if (!view || FAILED(view->get_Profile(profile.put()))) return;
        if (const auto profile2 = profile.query<ICoreWebView2Profile2>(IID_ICoreWebView2Profile2))
            profile2->ClearBrowsingDataAll(
                BrowsingDataCleared::make([](HRESULT) { return S_OK; }).get());
    }

    void set_visible(bool visible) override {
        m_visible = visible;
        m_parts.controller->put_IsVisible(visible ? TRUE : FALSE);
        if (visible && ::GetFocus() == m_window.hwnd()) focus_page();
    }

    void set_bounds(LogicalRect bounds) override {
        const double scale = m_window.scale_factor();
        const RECT rect{static_cast<LONG>(std::lround(bounds.x * scale)),
                        static_cast<LONG>(std::lround(bounds.y * scale)),
                        static_cast<LONG>(std::lround((bounds.x + bounds.width) * scale)),
                        static_cast<LONG>(std::lround((bounds.y + bounds.height) * scale))};
        m_parts.controller->put_Bounds(rect);
    }

private:
    void focus_page() {
        if (m_visible) m_parts.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    void answer_app_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComRef<ICoreWebView2WebResourceRequest> request;
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri)))
            return;
        const SchemeResponse answer = m_settings.app_scheme(take_text(uri));
        ComRef<IStream> body(
            ::SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size())));
        const std::wstring headers =
            L"Content-Type: " + wide_text(std::string(answer.content_type));
        ComRef<ICoreWebView2WebResourceResponse> response;
        if (body && SUCCEEDED(m_parts.environment->CreateWebResourceResponse(
                        body.get(), answer.status, reason_phrase(answer.status), headers.c_str(),
                        response.put())))
            args->put_Response(response.get());
    }

    void pass_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        LPWSTR text = nullptr;
        const bool read = SUCCEEDED(args->get_Source(&source)) &&
                          SUCCEEDED(args->TryGetWebMessageAsString(&text));
        std::string document = take_text(source);
        std::string message = take_text(text);
        if (read && m_settings.on_message) m_settings.on_message(std::move(message), document);
    }

    void refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);  // no window opens, whatever follows
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        if (SUCCEEDED(args->get_Uri(&uri)) && m_settings.on_new_window)
            m_settings.on_new_window({.url = take_text(uri), .user_gesture = user != FALSE});
        else
            ::CoTaskMemFree(uri);
    }

    Win32MainWindow& m_window;
    WebViewSettings m_settings;
    WebView2Parts m_parts;
    EventRegistrationToken m_message_token{};
    EventRegistrationToken m_new_window_token{};
    EventRegistrationToken m_resource_token{};
    bool m_visible = true;
};

}  // namespace

Result<std::unique_ptr<WebView>> create_webview2_host(Win32MainWindow& window,
                                                      WebViewSettings settings) {
    auto parts = create_webview2(window.hwnd(), settings.profile_dir);
    if (!parts) return fail(parts.error());
    auto host = std::make_unique<WebView2Host>(window, std::move(settings), std::move(*parts));
    if (auto started = host->start(); !started) return fail(started.error());
    return host;
}

}  // namespace ov::platform
