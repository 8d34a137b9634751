// The web view (ICoreWebView2 up to ICoreWebView2_13, one object) and its controller: each call
// of the host is recorded, and raised events go through the handlers the host registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "events.hpp"

namespace ov::webview2_standin {

// Overrides just the calls declared here. The interface's other methods are left to the
// NotImplemented base, so a host that starts to use one of them needs an override for it here.
class WebView final : public ComObject<NotImplemented<ICoreWebView2_13>> {
public:
    void raise(const Event& event);
    // After the controller's Close: events are no longer raised.
    void close();

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE
    NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;

    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;

private:
    // The registrations of one event. `event` is the name the event has in the recorded lines, and
    // an entry pairs the number of an EventRegistrationToken with its handler, so a handler can be
    // removed by its token alone. The pointer is not owned: it is set from string literals below,
    // which outlive the object.
    template <class Handler>
    struct Handlers {
        const char* event;
        std::vector<std::pair<std::int64_t, ComRef<Handler>>> registered;
    };

    // Templates over the handler's interface, so that the three add_/remove_ pairs can share one
    // body, with the Handlers member passed in telling the events apart.
    template <class Handler>
    HRESULT add(Handlers<Handler>& handlers, Handler* handler, EventRegistrationToken* token);
    template <class Handler>
    HRESULT remove(Handlers<Handler>& handlers, EventRegistrationToken token);

    void raise_web_message(const WebMessage& message);
    void raise_new_window(const NewWindow& request);
    void raise_app_request(const AppRequest& request);
    bool filtered(const AppRequest& request) const;

    bool closed_ = false;
    int scripts_added_ = 0;
    // The context is kept beside the URI, so the same URI can stand here twice for two contexts.
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
    // These three names belong to the line format that webview2_standin.h documents and tests
    // match on, so a change here has to be made there too.
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_{"web-message", {}};
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_{"new-window", {}};
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_{"web-resource", {}};
};

class Controller final : public ComObject<NotImplemented<ICoreWebView2Controller>> {
public:
    // Taken by value and moved, so a caller may either share its reference or give it up.
    explicit Controller(ComRef<WebView> web_view) : web_view_(std::move(web_view)) {}

    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
    HRESULT STDMETHODCALLTYPE Close() override;

private:
    ComRef<WebView> web_view_;
    // Value-initialised, so the rectangle is 0, 0, 0, 0 until bounds are put.
    RECT bounds_{};
    BOOL visible_ = TRUE;  // as the runtime makes it
    // Separate from the flag of the same name in WebView: that one stops events, this one is the
    // controller's own state.
    bool closed_ = false;
};

}  // namespace ov::webview2_standin
