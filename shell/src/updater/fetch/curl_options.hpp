#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "updater/fetch/http_agent.hpp"

namespace ov {

// The client's user agent: "Oakvale/{VERSION} ({PLATFORM})".
std::string agent_user_agent();

// The options every request of the shell carries, sent alone or among others: the user agent,
// http(s) only, redirects followed up to the limit, the connection limit, no proxy whatever the
// environment says, TLS 1.2 or later with the peer's chain and host name verified. The user
// agent text must outlive the request.
void set_agent_options(CURL* handle, const AgentLimits& limits, const std::string& user_agent);

// A limit as the error texts show it: "60 s", or "250 ms" when not whole seconds.
std::string duration_text(std::chrono::milliseconds limit);

}  // namespace ov
