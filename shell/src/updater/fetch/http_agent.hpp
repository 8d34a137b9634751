#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "updater/fetch/redirect_rule.hpp"

namespace ov {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the client's own
    std::string body;
    // A request that carries a secret in its body follows no redirect that leaves its origin.
    Redirects redirects = Redirects::any_but_downgrade;
};

struct HttpResponse {
    long status = 0;   // the final status, after redirects
    std::string body;  // read only when the status is below 400
};

// Why a request produced no response.
struct HttpFailure {
    // True when the status (below 400) and headers had arrived and reading the body failed.
    bool in_body = false;
    Error error;  // the HTTP client's own description
};

// The limits of every request of one agent. Tests shorten them; the shell uses the defaults.
struct AgentLimits {
    std::chrono::milliseconds connect{10'000};  // per connection attempt
    std::chrono::milliseconds read{60'000};  // longest silence while a response is awaited or read
    // The lowest average speed over a whole window, so that a server that trickles bytes (each
    // just inside the read limit) cannot hold a request for ever.
    std::uint64_t min_speed = 300;  // bytes a second, both directions
    std::chrono::milliseconds min_speed_window{60'000};
    long max_redirects = 5;
    std::uint64_t max_body = std::uint64_t{1} << 32;  // reading stops silently at this size
};

// The HTTP agent of every request the shell makes: user agent "Oakvale/{VERSION} ({PLATFORM})",
// the limits above, redirects followed (never from https to http, and within the origin only
// when the request asks for it; a redirect not followed fails the request), TLS 1.2 or later with
// the system trust store (chain and host name verified, SNI), no proxy, no content encoding
// requested. It keeps its connections for reuse; it may be used from one thread at a time.
class HttpAgent {
public:
    virtual ~HttpAgent() = default;
    // A status of 400 or more is a response with that status and an empty body (not read).
    virtual std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) = 0;
    // The limits its requests keep; transfers run side by side for it keep them too.
    virtual const AgentLimits& limits() const = 0;
};

// The only error: the TLS connector cannot be created (the TLS library's text).
Result<std::shared_ptr<HttpAgent>> make_agent(const AgentLimits& limits = {});

// The client's text for an error status (used after "GET {url}: ").
Error http_status_error(long status);

}  // namespace ov
