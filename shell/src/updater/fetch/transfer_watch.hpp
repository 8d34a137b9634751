#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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

// What a finished transfer amounts to, decided in one place for the agent and the transfer pool.
namespace verdict {
struct Body {};  // the whole body, or the agent's max_body bytes of it, was taken
struct ErrorStatus {
    long status = 0;  // 400 or more; the body is not read
};
struct Failure {
    std::string text;      // in the agent's words (see failure_text)
    bool in_body = false;  // the final headers had arrived: the text stands alone
    // The connection failed (refused, reset, closed unanswered) before any byte of the body
    // was taken: the same request over another connection may succeed, and repeats nothing.
    bool connection_lost = false;
};
}  // namespace verdict
using TransferVerdict = std::variant<verdict::Body, verdict::ErrorStatus, verdict::Failure>;

// What is known of a transfer when libcurl reports it done.
struct TransferFacts {
    CURLcode code = CURLE_OK;
    long status = 0;
    bool final_headers = false;  // see TransferWatch
    bool capped = false;         // the body reached the agent's max_body
    bool body_started = false;   // bytes of the body were taken
};

// The verdict; failure_text is used only for a failure.
TransferVerdict transfer_verdict(const TransferFacts& facts, std::string failure_text);
// The same for a watched transfer, with libcurl's error text when it wrote one.
TransferVerdict transfer_verdict(const TransferWatch& watch, CURLcode code, bool capped,
                                 bool body_started, const char* error_text);

}  // namespace ov
