/*
 * Plays the part of a WebView2 view and its controller without showing a page: calls from the host
 * are written to a record, and events are raised on demand. The host registers handlers through
 * the add_ methods; raise() then picks the event's type, builds an args object, invokes the
 * handlers and records what they left in those args. App requests pass the URI filters first.
 * Closing the controller closes the view, after which raised events reach no handlers, though they
 * are still recorded.
 */
#include "web_view.hpp"

#include <algorithm>

#include "dispatcher.hpp"
#include "record.hpp"
#include "text.hpp"

namespace ov::webview2_standin {
namespace {

using nlohmann::json;

// Bodies above this size are recorded by size and digest alone.
constexpr std::size_t largest_recorded_body = 256 * 1024;

// Wraps one message for the handlers; each getter hands out a fresh CoTaskMemAlloc copy that the
// caller must free.
class WebMessageArgs final
    : public ComObject<NotImplemented<ICoreWebView2WebMessageReceivedEventArgs>> {
public:
    explicit WebMessageArgs(WebMessage message) : message_(std::move(message)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return give_string(message_.source, source);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        if (!message_.text) {
            // The out-pointer is cleared so that a caller who frees it regardless frees null.
            if (text) *text = nullptr;
            return E_INVALIDARG;  // as the runtime answers for a message that is no string
        }
        return give_string(*message_.text, text);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json_text) override {
        return give_string(message_.json, json_text);
    }

private:
    WebMessage message_;
};

// One object serves all handlers of a raise, so a later handler can read or overwrite what an
// earlier one set. After the last handler, raise_new_window reads the outcome through handled()
// and has_new_window().
class NewWindowArgs final
    : public ComObject<NotImplemented<ICoreWebView2NewWindowRequestedEventArgs>> {
public:
    explicit NewWindowArgs(NewWindow request) : request_(std::move(request)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return give_string(request_.uri, uri);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        if (!user) return E_POINTER;
        *user = request_.user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        if (!handled) return E_POINTER;
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) override {
        new_window_ = new_window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) override {
        if (!new_window) return E_POINTER;
        *new_window = ComRef<ICoreWebView2>(new_window_).detach();
        return S_OK;
    }

    bool handled() const { return handled_; }
    bool has_new_window() const { return static_cast<bool>(new_window_); }

private:
    NewWindow request_;
    BOOL handled_ = FALSE;
    ComRef<ICoreWebView2> new_window_;
};

// Carries the request to the handlers and the response back. As with the new-window args, the
// handlers share one object, so the last put_Response wins.
class WebResourceArgs final
    : public ComObject<NotImplemented<ICoreWebView2WebResourceRequestedEventArgs>> {
public:
    WebResourceArgs(ComRef<ICoreWebView2WebResourceRequest> request,
                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : request_(std::move(request)), context_(context) {}

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        if (!request) return E_POINTER;
        *request = ComRef(request_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        if (!response) return E_POINTER;
        *response = ComRef(response_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        if (!context) return E_POINTER;
        *context = context_;
        return S_OK;
    }

    // The pointer is borrowed: it is good only while these args live and no other response is put.
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

private:
    ComRef<ICoreWebView2WebResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComRef<ICoreWebView2WebResourceResponse> response_;
};

// Holds no state, which is why get_Profile can make a new one on each call.
class Profile final : public ComObject<NotImplemented<ICoreWebView2Profile2>> {
public:
    HRESULT STDMETHODCALLTYPE
    ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
        record({{"call", "clear-browsing-data"}});
        // The completion goes through post_here instead of being invoked inside this call. The
        // ComRef in the lambda keeps the handler alive, as the caller may release it once this
        // returns.
        if (handler) post_here([handler = ComRef(handler)] { handler->Invoke(S_OK); });
        return S_OK;
    }
};

// The filters' wildcards: "*" stands for any text, "?" for one character.
bool matches(std::wstring_view pattern, std::wstring_view text) {
    // Walks both strings with one point of return: star is the last "*" seen and resume the text
    // position where the part after it was last tried. Pattern "a*c" on "abcc" fails at "b",
    // retries from index 2, matches the first "c", finds text left over and retries from 3, where
    // the match reaches the end. Characters are compared exactly, so case counts.
    std::size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            // The star first stands for no text at all; each later failure lets it take one
            // character more.
            resume = t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which may stand for nothing, can still be left in the
    // pattern.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// A null response, meaning no handler put one, becomes JSON null. Size and digest are given for
// each response, so a body too large to be included can still be compared.
json response_json(ICoreWebView2WebResourceResponse* response) {
    if (!response) return nullptr;
    const ResponseSeen seen = read_response(response);
    json answer{{"status", seen.status},
                {"reason", seen.reason},
                {"headers", headers_json(seen.headers)},
                {"size", seen.body.size()},
                {"sha256", sha256_hex(seen.body)}};
    if (seen.body.size() <= largest_recorded_body) answer["body"] = base64(seen.body);
    return answer;
}

json rect_json(const char* call, const RECT& rect) {
    return {{"call", call},
            {"left", rect.left},
            {"top", rect.top},
            {"right", rect.right},
            {"bottom", rect.bottom}};
}

// The counter is shared by all views and events, so a token names one registration only and
// passing it to another event's remove method takes nothing away. The first token is 1; 0 is never
// handed out.
std::int64_t next_token() {
    static std::atomic<std::int64_t> last{0};
    return ++last;
}

}  // namespace

void WebView::raise(const Event& event) {
    std::visit(
        [this](const auto& raised) {
            using Raised = std::decay_t<decltype(raised)>;
            // Raised is the bare type, since decay strips the const reference that is_same_v would
            // otherwise see. An event type without a branch here would be dropped silently.
            if constexpr (std::is_same_v<Raised, WebMessage>) raise_web_message(raised);
            if constexpr (std::is_same_v<Raised, NewWindow>) raise_new_window(raised);
            if constexpr (std::is_same_v<Raised, AppRequest>) raise_app_request(raised);
        },
        event);
}

// Sets closed_ as well as calling stop_raising_events_in, because the raise methods test the flag
// themselves and then use an empty handler list.
void WebView::close() {
    closed_ = true;
    stop_raising_events_in(this);
}

void WebView::raise_web_message(const WebMessage& message) {
    // A copy: a handler may remove itself.
    const auto handlers = closed_ ? decltype(web_message_.registered){} : web_message_.registered;
    const auto args = make_object<WebMessageArgs>(message);
    for (const auto& [token, handler] : handlers)
        handler->Invoke(this, args.get());
    // Recorded after the handlers have run, so calls they make on this view come earlier in the
    // record. The count is that of the copy, whatever was added or removed meanwhile.
    record({{"call", "raised"}, {"raise", "web-message"}, {"handlers", handlers.size()}});
}

void WebView::raise_new_window(const NewWindow& request) {
    // Copied for the same reason as in raise_web_message; handlers added during the raise first
    // take part in the next one.
    const auto handlers = closed_ ? decltype(new_window_.registered){} : new_window_.registered;
    const auto args = make_object<NewWindowArgs>(request);
    for (const auto& [token, handler] : handlers)
        handler->Invoke(this, args.get());
    record({{"call", "raised"},
            {"raise", "new-window"},
            {"uri", request.uri},
            {"handlers", handlers.size()},
            {"handled", args->handled()},
            {"new_window", args->has_new_window()}});
}

// True means the request is held back: no filter matches both its URI and its context. With no
// filters added, none_of is true and every request is held back.
bool WebView::filtered(const AppRequest& request) const {
    const std::wstring uri = utf16(request.uri);
    return std::ranges::none_of(filters_, [&](const auto& filter) {
        return matches(filter.first, uri) &&
               (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                filter.second == request.context);
    });
}

void WebView::raise_app_request(const AppRequest& request) {
    json line{{"call", "raised"}, {"raise", "app-request"}, {"uri", request.uri}};
    // Tested before closed_, so a closed view still reports an unmatched request as filtered. That
    // key sets such a line apart from one with 0 handlers because none were registered.
    if (filtered(request)) {
        line["handlers"] = 0;
        line["filtered"] = true;
        record(line);
        return;
    }
    const auto handlers = closed_ ? decltype(web_resource_.registered){} : web_resource_.registered;
    const auto args = make_object<WebResourceArgs>(
        make_request(request.uri, request.method, {}, request.headers), request.context);
    for (const auto& [token, handler] : handlers)
        handler->Invoke(this, args.get());
    line["handlers"] = handlers.size();
    // Read only after the last handler has returned, so a response put after that is not recorded.
    line["response"] = response_json(args->response());
    record(line);
}

// Only records the call; no event is raised from here. "request" is false to tell this from a GET
// made through NavigateWithWebResourceRequest.
HRESULT WebView::Navigate(LPCWSTR uri) {
    record({{"call", "navigate"},
            {"uri", utf8(uri)},
            {"method", "GET"},
            {"headers", json::array()},
            {"request", false}});
    return S_OK;
}

HRESULT WebView::NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) {
    // Refused before anything is recorded, so a null request leaves no trace.
    if (!request) return E_INVALIDARG;
    const RequestSeen seen = read_request(request);
    record({{"call", "navigate"},
            {"uri", seen.uri},
            {"method", seen.method},
            {"headers", headers_json(seen.headers)},
            {"request", true}});
    return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    record({{"call", "add-script"}, {"script", utf8(script)}});
    // The number rises even without a handler, so ids follow the order of the calls: "script-1",
    // "script-2". The lambda holds its own copy of the id, as this local is gone by the time the
    // handler runs.
    const std::wstring id = L"script-" + std::to_wstring(++scripts_added_);
    if (handler) post_here([handler = ComRef(handler), id] { handler->Invoke(S_OK, id.c_str()); });
    return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script,
                               ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    record({{"call", "execute-script"}, {"script", utf8(script)}});
    // The script is not run; each call is answered with the JSON text null.
    if (handler) post_here([handler = ComRef(handler)] { handler->Invoke(S_OK, L"null"); });
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    record({{"call", "add-filter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    // A null URI is stored as an empty pattern, which matches only an empty URI. Repeated filters
    // are kept, which does not change the outcome of filtered().
    filters_.emplace_back(uri ? uri : L"", context);
    return S_OK;
}

HRESULT WebView::get_Profile(ICoreWebView2Profile** profile) {
    if (!profile) return E_POINTER;
    *profile = make_object<Profile>().detach();
    return S_OK;
}

// Shared by the add_ methods. The token is required, since it is the only means to remove the
// handler later. Adding the same handler twice makes two registrations with their own tokens, and
// it is then invoked twice per event.
template <class Handler>
HRESULT WebView::add(Handlers<Handler>& handlers, Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = next_token();
    handlers.registered.emplace_back(token->value, handler);
    record({{"call", "add-handler"}, {"event", handlers.event}, {"token", token->value}});
    return S_OK;
}

// An unknown or already removed token is no error: the call is recorded, nothing is erased and
// S_OK is returned. The raise methods loop over copies, so a handler may come here while it is
// being invoked.
template <class Handler>
HRESULT WebView::remove(Handlers<Handler>& handlers, EventRegistrationToken token) {
    record({{"call", "remove-handler"}, {"event", handlers.event}, {"token", token.value}});
    std::erase_if(handlers.registered,
                  [&](const auto& registered) { return registered.first == token.value; });
    return S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
    return add(web_message_, handler, token);
}
HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    return remove(web_message_, token);
}
HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
    return add(new_window_, handler, token);
}
HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    return remove(new_window_, token);
}
HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
    return add(web_resource_, handler, token);
}
HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    return remove(web_resource_, token);
}

// Still answers after Close, with the last bounds that were accepted.
HRESULT Controller::get_Bounds(RECT* bounds) {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
    // Recorded before the closed_ test, so a call made after Close shows in the record although it
    // is refused and bounds_ stays as it was.
    record(rect_json("put-bounds", bounds));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    bounds_ = bounds;
    return S_OK;
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
    if (!visible) return E_POINTER;
    *visible = visible_;
    return S_OK;
}

// Follows the order of put_Bounds: record, then refuse if closed, then store. The record holds a
// plain true or false, while visible_ keeps the BOOL as given.
HRESULT Controller::put_IsVisible(BOOL visible) {
    record({{"call", "put-visible"}, {"visible", visible != FALSE}});
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    visible_ = visible;
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    record({{"call", "move-focus"}, {"reason", static_cast<int>(reason)}});
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
    if (!web_view) return E_POINTER;
    *web_view = closed_ ? nullptr : ComRef<ICoreWebView2>(web_view_.get()).detach();
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

HRESULT Controller::Close() {
    record({{"call", "close"}});
    // The view is closed only the first time; further calls are recorded and return S_OK.
    if (!closed_) web_view_->close();
    closed_ = true;
    return S_OK;
}

}  // namespace ov::webview2_standin
