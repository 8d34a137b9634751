#include "updater/fetch/transfer_watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "updater/fetch/curl_options.hpp"

namespace ov {

namespace {

using Clock = TransferWatch::Clock;

// The failures of the connection itself, which a request over another connection may not meet:
// refused, reset while the request or the TLS handshake went out, or closed with no answer.
bool is_connection_lost(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
            return true;
        default:
            return false;
    }
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::uint64_t bytes_moved(const TransferWatch& watch) {
    return static_cast<std::uint64_t>(watch.downloaded) +
           static_cast<std::uint64_t>(watch.uploaded) + watch.header_bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& watch = *static_cast<TransferWatch*>(user);
    const std::string_view line(data, size * count);
    watch.last_activity = Clock::now();
    watch.header_bytes += line.size();
    if (line.starts_with("HTTP/")) {
        watch.location_seen = false;
        watch.final_headers = false;
    } else if (starts_with_no_case(line, "location:")) {
        watch.location_seen = true;
    } else if (line == "\r\n" || line == "\n") {
        const long status = watch.status();
        const bool followed_redirect = status >= 300 && status < 400 && watch.location_seen;
        watch.final_headers = status >= 200 && !followed_redirect;
        // The body of an error status is never read, so the transfer ends here: a server that
        // holds that body back must not keep the caller waiting for it.
        if (watch.final_headers && status >= 400) return 0;
    }
    return size * count;
}

// The read limit is the longest silence, measured here from the last byte in either direction
// (or the connection's start); the speed floor is measured here too, so that the silence,
// checked first, keeps its own message.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/,
                curl_off_t ulnow) {
    auto& watch = *static_cast<TransferWatch*>(user);
    const auto now = Clock::now();
    if (dlnow != watch.downloaded || ulnow != watch.uploaded) {
        watch.downloaded = dlnow;
        watch.uploaded = ulnow;
        watch.last_activity = now;
    } else if (now - watch.last_activity > watch.limits->read) {
        watch.silent_too_long = true;
        return 1;
    }
    if (watch.speed_floor.too_slow(now, bytes_moved(watch))) {
        watch.too_slow = true;
        return 1;
    }
    return 0;
}

// Called once a connection is ready (after TLS), before the request is sent, for the first
// address and for each redirect: a redirect that may not be followed ends the transfer before
// anything is sent there. The connection phase has its own limit, so the silence and the speed
// are measured from here.
int on_connected(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/,
                 int /*conn_primary_port*/, int /*conn_local_port*/) {
    auto& watch = *static_cast<TransferWatch*>(user);
    long hops = 0;
    curl_easy_getinfo(watch.handle, CURLINFO_REDIRECT_COUNT, &hops);
    if (hops != watch.hops) {
        const char* address = nullptr;
        curl_easy_getinfo(watch.handle, CURLINFO_EFFECTIVE_URL, &address);
        const std::string next = address != nullptr ? address : "";
        watch.refused_redirect = redirect_refusal(watch.url, watch.address, next, watch.redirects);
        if (watch.refused_redirect) return CURL_PREREQFUNC_ABORT;
        watch.hops = hops;
        watch.address = next;
    }
    const auto now = Clock::now();
    watch.last_activity = now;
    watch.speed_floor.restart(now, bytes_moved(watch));
    return CURL_PREREQFUNC_OK;
}

}  // namespace

TransferWatch::TransferWatch(CURL* curl, const AgentLimits& agent_limits, std::string first_url,
                             Redirects rule)
    : handle(curl),
      limits(&agent_limits),
      url(std::move(first_url)),
      redirects(rule),
      speed_floor(agent_limits.min_speed, agent_limits.min_speed_window),
      address(url) {}

void TransferWatch::attach() {
    void* data = this;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, data);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, data);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, data);
}

long TransferWatch::status() const {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string TransferWatch::failure_text(CURLcode code, const char* error_text) const {
    if (refused_redirect) return *refused_redirect;
    if (too_slow)
        return fmt::format("too slow: less than {} bytes/s for {}", limits->min_speed,
                           duration_text(limits->min_speed_window));
    if (silent_too_long) return "timed out: nothing received for " + duration_text(limits->read);
    return error_text != nullptr && error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
}

TransferVerdict transfer_verdict(const TransferFacts& facts, std::string failure_text) {
    // An error status is the answer whether or not its body was refused; a status of 400 or
    // more is never a body to use, even when libcurl saw no end of its headers.
    const bool answered = facts.code == CURLE_OK || facts.capped;
    if (facts.status >= 400 && (facts.final_headers || answered))
        return verdict::ErrorStatus{facts.status};
    if (answered) return verdict::Body{};
    return verdict::Failure{
        .text = std::move(failure_text),
        .in_body = facts.final_headers,
        .connection_lost = !facts.body_started && is_connection_lost(facts.code),
    };
}

TransferVerdict transfer_verdict(const TransferWatch& watch, CURLcode code, bool capped,
                                 bool body_started, const char* error_text) {
    const TransferFacts facts{.code = code,
                              .status = watch.status(),
                              .final_headers = watch.final_headers,
                              .capped = capped,
                              .body_started = body_started};
    const bool answered = code == CURLE_OK || capped;
    return transfer_verdict(facts, answered ? std::string() : watch.failure_text(code, error_text));
}

}  // namespace ov
