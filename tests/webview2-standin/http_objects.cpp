/*
 * Implements WebView2 requests, responses, header collections and iterators as COM objects over
 * plain strings and lists, and reads such objects back into plain structs. A request or response
 * holds its headers in a shared list; the collections it gives out work on that same list, so
 * edits reach the owner, while an iterator walks a copy. Texts are kept in UTF-8 and converted at
 * the interface. The reading side goes through interface methods alone, so it does not depend on
 * these classes.
 */
#include "http_objects.hpp"

#include <objbase.h>

#include <algorithm>

#include "text.hpp"

namespace ov::webview2_standin {
namespace {

using SharedHeaders = std::shared_ptr<HeaderList>;

// E_BOUNDS, which mingw-w64's headers lack.
constexpr HRESULT out_of_bounds = static_cast<HRESULT>(0x8000000BL);

// Header names are ASCII and compared without case.
bool same_name(std::string_view a, std::string_view b) {
    // Only A to Z change ('A', 65, becomes 'a', 97); other bytes, those of UTF-8 sequences among
    // them, must match exactly, whatever the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Owns its headers, so changing the collection during a walk neither shifts nor invalidates it.
// next_ runs from 0 to size(), and size() means past the end.
class HeaderIterator final
    : public ComObject<NotImplemented<ICoreWebView2HttpHeadersCollectionIterator>> {
public:
    explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        if (!name || !value) return E_POINTER;
        if (next_ >= headers_.size()) return out_of_bounds;
        const HRESULT named = give_string(headers_[next_].first, name);
        if (FAILED(named)) return named;
        return give_string(headers_[next_].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) override {
        if (!has_current) return E_POINTER;
        *has_current = next_ < headers_.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        if (!has_next) return E_POINTER;
        // Stops at the end, so further calls keep answering FALSE. With two headers the first call
        // gives TRUE (next_ is 1) and the second FALSE (next_ is 2).
        if (next_ < headers_.size()) ++next_;
        *has_next = next_ < headers_.size();
        return S_OK;
    }

private:
    HeaderList headers_;
    std::size_t next_ = 0;
};

// detach hands the new object's reference to the caller, who must release it.
HRESULT give_iterator(HeaderList headers, ICoreWebView2HttpHeadersCollectionIterator** out) {
    if (!out) return E_POINTER;
    *out = make_object<HeaderIterator>(std::move(headers)).detach();
    return S_OK;
}

// What request and response headers have in common, over the list their owner shares.
template <class Interface>
class Headers : public ComObject<NotImplemented<Interface>> {
public:
    // Shares the list instead of copying it: two collections from one request show each other's
    // edits, and a collection stays usable after its request is gone.
    explicit Headers(SharedHeaders headers) : headers_(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        if (!value) return E_POINTER;
        // The first match wins when a name occurs more than once; GetHeaders gives the others as
        // well.
        for (const auto& [header, text] : *headers_)
            if (same_name(header, utf8(name))) return give_string(text, value);
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        // Without a match the iterator is empty and the result still S_OK, unlike GetHeader, which
        // reports ERROR_NOT_FOUND.
        HeaderList named;
        for (const auto& header : *headers_)
            if (same_name(header.first, utf8(name))) named.push_back(header);
        return give_iterator(std::move(named), iterator);
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        if (!contains) return E_POINTER;
        *contains = std::ranges::any_of(
            *headers_, [&](const auto& header) { return same_name(header.first, utf8(name)); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        return give_iterator(*headers_, iterator);
    }

protected:
    SharedHeaders headers_;
};

class RequestHeaders final : public Headers<ICoreWebView2HttpRequestHeaders> {
public:
    using Headers::Headers;

    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        // Drops all headers of that name first, whatever their case, so that one remains. The new
        // one goes to the end: setting A in [A, B] gives [B, A].
        RemoveHeader(name);
        headers_->emplace_back(utf8(name), utf8(value));
        return S_OK;
    }
    // Removes all matches, and succeeds also when there are none.
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        std::erase_if(*headers_,
                      [&](const auto& header) { return same_name(header.first, utf8(name)); });
        return S_OK;
    }
};

class ResponseHeaders final : public Headers<ICoreWebView2HttpResponseHeaders> {
public:
    using Headers::Headers;

    // Keeps headers of the same name, so a response can carry several, as Set-Cookie needs.
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        headers_->emplace_back(utf8(name), utf8(value));
        return S_OK;
    }
};

// Gives a further reference to the same stream, not a copy of its bytes: whoever reads it moves
// the position that the next reader starts from.
HRESULT give_stream(const ComRef<IStream>& stream, IStream** out) {
    if (!out) return E_POINTER;
    *out = ComRef<IStream>(stream).detach();
    return S_OK;
}

class Request final : public ComObject<NotImplemented<ICoreWebView2WebResourceRequest>> {
public:
    Request(std::string uri, std::string method, ComRef<IStream> content, HeaderList headers)
        : uri_(std::move(uri)),
          method_(std::move(method)),
          content_(std::move(content)),
          headers_(std::make_shared<HeaderList>(std::move(headers))) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        uri_ = utf8(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return give_string(method_, method);
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
        method_ = utf8(method);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        return give_stream(content_, content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        content_ = content;
        return S_OK;
    }
    // Makes a new collection at each call, but the list behind them is one.
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        if (!headers) return E_POINTER;
        *headers = make_object<RequestHeaders>(headers_).detach();
        return S_OK;
    }

private:
    std::string uri_;
    std::string method_;
    ComRef<IStream> content_;
    SharedHeaders headers_;
};

class Response final : public ComObject<NotImplemented<ICoreWebView2WebResourceResponse>> {
public:
    Response(ComRef<IStream> content, int status, std::string reason, HeaderList headers)
        : content_(std::move(content)),
          status_(status),
          reason_(std::move(reason)),
          headers_(std::make_shared<HeaderList>(std::move(headers))) {}

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        return give_stream(content_, content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        if (!headers) return E_POINTER;
        *headers = make_object<ResponseHeaders>(headers_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        if (!status) return E_POINTER;
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
        return give_string(reason_, reason);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        reason_ = utf8(reason);
        return S_OK;
    }

private:
    ComRef<IStream> content_;
    int status_;
    std::string reason_;
    SharedHeaders headers_;
};

// Takes a COM string the callee allocated.
std::string take(LPWSTR text) {
    // Converted before the memory is freed; the result owns its bytes.
    std::string result = utf8(text);
    ::CoTaskMemFree(text);
    return result;
}

template <class HeadersInterface>
HeaderList read_headers(HeadersInterface* headers) {
    // A failure part way returns the headers read until then rather than an error.
    HeaderList list;
    ComRef<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (!headers || FAILED(headers->GetIterator(iterator.put())) || !iterator) return list;
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
        list.emplace_back(take(name), take(value));
        BOOL has_next = FALSE;
        if (FAILED(iterator->MoveNext(&has_next))) break;
    }
    return list;
}

std::string read_stream(IStream* stream) {
    std::string bytes;
    if (!stream) return bytes;
    char buffer[16384];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = stream->Read(buffer, sizeof buffer, &read);
        // Appended before the result is looked at, because S_FALSE can come with the last bytes.
        // `read` starts at 0, so a call that fails without setting it adds nothing. From a memory
        // stream, 20000 bytes arrive as 16384 and 3616.
        bytes.append(buffer, read);
        if (FAILED(result) || result == S_FALSE || read == 0) return bytes;
    }
}

}  // namespace

HeaderList parse_header_text(std::string_view text) {
    HeaderList headers;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline `end` is npos, and substr takes all that is left.
        std::string_view line = text.substr(0, end);
        // npos + 1 would wrap to 0 and give the same text for ever, so the last line is handled
        // apart.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        // Blank lines and lines without a colon are skipped silently. Only the first colon splits:
        // `Host: a:80` gives the value `a:80`.
        if (line.empty() || colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        // Blanks before the value go; those after it stay.
        while (value.starts_with(' ') || value.starts_with('\t'))
            value.remove_prefix(1);
        headers.emplace_back(line.substr(0, colon), value);
    }
    return headers;
}

nlohmann::json headers_json(const HeaderList& headers) {
    // Starts as an array so that no headers give [] and not null. Each header becomes [name,
    // value], which keeps the order and repeated names, as an object would not.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, value] : headers)
        list.push_back({name, value});
    return list;
}

ComRef<ICoreWebView2WebResourceRequest> make_request(std::string uri, std::string method,
                                                     ComRef<IStream> content, HeaderList headers) {
    return make_object<Request>(std::move(uri), std::move(method), std::move(content),
                                std::move(headers));
}

ComRef<ICoreWebView2WebResourceResponse> make_response(ComRef<IStream> content, int status,
                                                       std::string reason, HeaderList headers) {
    return make_object<Response>(std::move(content), status, std::move(reason), std::move(headers));
}

// A null request gives an empty result, and a getter that fails costs only its own field.
RequestSeen read_request(ICoreWebView2WebResourceRequest* request) {
    RequestSeen seen;
    if (!request) return seen;
    LPWSTR text = nullptr;
    if (SUCCEEDED(request->get_Uri(&text))) seen.uri = take(text);
    if (SUCCEEDED(request->get_Method(&text))) seen.method = take(text);
    ComRef<ICoreWebView2HttpRequestHeaders> headers;
    if (SUCCEEDED(request->get_Headers(headers.put()))) seen.headers = read_headers(headers.get());
    return seen;
}

ResponseSeen read_response(ICoreWebView2WebResourceResponse* response) {
    ResponseSeen seen;
    if (!response) return seen;
    // The result is not looked at: a getter that fails without writing leaves the 0 from
    // ResponseSeen.
    response->get_StatusCode(&seen.status);
    LPWSTR reason = nullptr;
    if (SUCCEEDED(response->get_ReasonPhrase(&reason))) seen.reason = take(reason);
    ComRef<ICoreWebView2HttpResponseHeaders> headers;
    if (SUCCEEDED(response->get_Headers(headers.put()))) seen.headers = read_headers(headers.get());
    ComRef<IStream> content;
    // Reading moves the stream's position to the end, so a second read_response of the same object
    // finds no body unless the stream is rewound.
    if (SUCCEEDED(response->get_Content(content.put()))) seen.body = read_stream(content.get());
    return seen;
}

}  // namespace ov::webview2_standin
