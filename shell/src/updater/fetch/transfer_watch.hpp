#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "updater/fetch/http_agent.hpp"
#include "updater/fetch/redirect_rule.hpp"
#include "updater/fetch/speed_floor.hpp"

namespace ov {

// What the callbacks of one libcurl transfer keep an eye on, for the agent's requests and the
// transfer pool alike: the longest silence, the speed floor, the redirects it may follow, and
// where the headers of the response whose body is the result end.
struct TransferWatch {
    using Clock = std::chrono::steady_clock;

    TransferWatch(CURL* curl, const AgentLimits& agent_limits, std::string first_url,
                  Redirects rule);

    // Sets the header, progress and pre-request callbacks of the handle, with this as their data.
    void attach();
    long status() const;
    // Why the transfer failed, in the agent's words: the silence, the speed floor or a refused
    // redirect when one of them ended it, else libcurl's text (error_text when it wrote one).
    std::string failure_text(CURLcode code, const char* error_text) const;

    CURL* handle = nullptr;
    const AgentLimits* limits = nullptr;
    std::string url;  // the request's own address
    Redirects redirects = Redirects::any_but_downgrade;
    Clock::time_point last_activity = Clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    std::uint64_t header_bytes = 0;  // libcurl's counts are of the bodies only
    SpeedFloor speed_floor;
    long hops = 0;        // redirects followed so far
    std::string address;  // the address of the request being sent (after redirects)
    std::optional<std::string> refused_redirect;
    bool too_slow = false;
    bool silent_too_long = false;
    bool location_seen = false;  // in the headers of the response being received
    bool final_headers = false;  // the headers of the response whose body is the result
};

}  // namespace ov
