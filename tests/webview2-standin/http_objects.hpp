// Requests, responses and their headers: what the host makes through the environment, what an
// app request hands it, and how the stand-in reads back what the host gave it.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com_object.hpp"

namespace ov::webview2_standin {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "Name: value" lines, separated by CRLF or LF, as the SDK takes headers.
HeaderList parse_header_text(std::string_view text);
nlohmann::json headers_json(const HeaderList& headers);

ComRef<ICoreWebView2WebResourceRequest> make_request(std::string uri, std::string method,
                                                     ComRef<IStream> content, HeaderList headers);
ComRef<ICoreWebView2WebResourceResponse> make_response(ComRef<IStream> content, int status,
                                                       std::string reason, HeaderList headers);

struct RequestSeen {
    std::string uri;
    std::string method;
    HeaderList headers;
};
// Read through the interface, as the runtime would read a request of any making.
RequestSeen read_request(ICoreWebView2WebResourceRequest* request);

struct ResponseSeen {
    int status = 0;
    std::string reason;
    HeaderList headers;
    std::string body;  // what the content stream gives from its position
};
ResponseSeen read_response(ICoreWebView2WebResourceResponse* response);

}  // namespace ov::webview2_standin
