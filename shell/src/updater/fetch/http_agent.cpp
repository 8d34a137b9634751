// The HTTP agent over libcurl (OpenSSL backend). One easy handle per agent: libcurl keeps the
// handle's connections open between requests, so requests to the same server reuse them.
#include "updater/fetch/http_agent.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "updater/fetch/curl_options.hpp"
#include "updater/fetch/speed_floor.hpp"

namespace ov {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one request see and record.
struct Transfer {
    Transfer(CURL* curl, const AgentLimits& agent_limits, const HttpRequest& sent)
        : handle(curl),
          limits(&agent_limits),
          request(&sent),
          speed_floor(agent_limits.min_speed, agent_limits.min_speed_window) {}

    CURL* handle = nullptr;
    const AgentLimits* limits = nullptr;
    const HttpRequest* request = nullptr;
    std::string body;
    Clock::time_point last_activity = Clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    std::uint64_t header_bytes = 0;  // libcurl's counts are of the bodies only
    SpeedFloor speed_floor;
    long hops = 0;        // redirects followed so far
    std::string address;  // the address of the request being sent (after redirects)
    std::optional<std::string> refused_redirect;
    bool too_slow = false;
    bool location_seen = false;  // in the headers of the response being received
    bool final_headers = false;  // the headers of the response whose body is the result
    bool body_started = false;
    bool capped = false;  // the body reached limits->max_body
    bool silent_too_long = false;
    bool out_of_memory = false;

    std::uint64_t moved() const {
        return static_cast<std::uint64_t>(downloaded) + static_cast<std::uint64_t>(uploaded) +
               header_bytes;
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer.last_activity = Clock::now();
    transfer.header_bytes += line.size();
    if (line.starts_with("HTTP/")) {
        transfer.location_seen = false;
        transfer.final_headers = false;
    } else if (starts_with_no_case(line, "location:")) {
        transfer.location_seen = true;
    } else if (line == "\r\n" || line == "\n") {
        const long status = transfer.status();
        const bool followed_redirect = status >= 300 && status < 400 && transfer.location_seen;
        transfer.final_headers = status >= 200 && !followed_redirect;
        // The body of an error status is never read, so the transfer ends here: a server that
        // holds that body back must not keep the caller waiting for it.
        if (transfer.final_headers && status >= 400) return 0;
    }
    return size * count;
}

// Room reserved at once for an announced body; a larger body grows as it arrives, so that a
// false Content-Length cannot make the agent claim gigabytes up front.
constexpr std::uint64_t max_reservation = std::uint64_t{64} << 20;

std::size_t take_body(Transfer& transfer, const char* data, std::size_t length) {
    if (!transfer.body_started) {
        transfer.body_started = true;
        if (transfer.status() >= 400) return CURL_WRITEFUNC_ERROR;  // its body is not read
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0)
            transfer.body.reserve(
                static_cast<std::size_t>(std::min({static_cast<std::uint64_t>(announced),
                                                   transfer.limits->max_body, max_reservation})));
    }
    const std::uint64_t room = transfer.limits->max_body - transfer.body.size();
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
    transfer.body.append(data, taken);
    if (taken < length) {
        transfer.capped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_activity = Clock::now();
    // No exception may cross libcurl's C frames.
    try {
        return take_body(transfer, data, size * count);
    } catch (const std::bad_alloc&) {
        transfer.out_of_memory = true;
        return CURL_WRITEFUNC_ERROR;
    }
}

// The read limit is the longest silence, measured here from the last byte in either direction
// (or the connection's start); the speed floor is measured here too, so that the silence,
// checked first, keeps its own message.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/,
                curl_off_t ulnow) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (dlnow != transfer.downloaded || ulnow != transfer.uploaded) {
        transfer.downloaded = dlnow;
        transfer.uploaded = ulnow;
        transfer.last_activity = now;
    } else if (now - transfer.last_activity > transfer.limits->read) {
        transfer.silent_too_long = true;
        return 1;
    }
    if (transfer.speed_floor.too_slow(now, transfer.moved())) {
        transfer.too_slow = true;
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
    auto& transfer = *static_cast<Transfer*>(user);
    long hops = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_REDIRECT_COUNT, &hops);
    if (hops != transfer.hops) {
        const char* address = nullptr;
        curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &address);
        const std::string next = address != nullptr ? address : "";
        transfer.refused_redirect = redirect_refusal(transfer.request->url, transfer.address, next,
                                                     transfer.request->redirects);
        if (transfer.refused_redirect) return CURL_PREREQFUNC_ABORT;
        transfer.hops = hops;
        transfer.address = next;
    }
    const auto now = Clock::now();
    transfer.last_activity = now;
    transfer.speed_floor.restart(now, transfer.moved());
    return CURL_PREREQFUNC_OK;
}

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

class CurlAgent final : public HttpAgent {
public:
    CurlAgent(CURL* handle, const AgentLimits& limits)
        : m_handle(handle), m_limits(limits), m_user_agent(agent_user_agent()) {}

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
        const std::lock_guard lock(m_mutex);
        CURL* handle = m_handle.get();
        // A reset keeps the handle's open connections, its TLS sessions and DNS cache.
        curl_easy_reset(handle);
        Transfer transfer(handle, m_limits, request);
        transfer.address = request.url;
        char error_text[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
        std::unique_ptr<curl_slist, CurlListDeleter> headers;
        set_common_options(handle, transfer);
        set_request_options(handle, request, headers);

        const CURLcode code = curl_easy_perform(handle);
        const long status = transfer.status();
        // The options point into this call's frame (the error text, the header list, the
        // callbacks' data), and libcurl may use the error text until the options change.
        curl_easy_reset(handle);
        if (transfer.final_headers && status >= 400) return HttpResponse{status, {}};
        if (code == CURLE_OK || transfer.capped) {
            if (status >= 400) transfer.body.clear();
            return HttpResponse{.status = status, .body = std::move(transfer.body)};
        }
        std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        if (transfer.silent_too_long)
            text = "timed out: nothing received for " + duration_text(m_limits.read);
        if (transfer.too_slow)
            text = fmt::format("too slow: less than {} bytes/s for {}", m_limits.min_speed,
                               duration_text(m_limits.min_speed_window));
        if (transfer.refused_redirect) text = *transfer.refused_redirect;
        if (transfer.out_of_memory) text = "out of memory for the response body";
        return std::unexpected(
            HttpFailure{.in_body = transfer.final_headers, .error = Error(std::move(text))});
    }

    const AgentLimits& limits() const override { return m_limits; }

private:
    void set_common_options(CURL* handle, Transfer& transfer) const {
        set_agent_options(handle, m_limits, m_user_agent);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    }

    static void set_request_options(CURL* handle, const HttpRequest& request,
                                    std::unique_ptr<curl_slist, CurlListDeleter>& headers) {
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
        curl_slist* list = nullptr;
        for (const auto& [name, value] : request.headers)
            list = curl_slist_append(list, (name + ": " + value).c_str());
        // Bodies are small and sent at once: no "Expect: 100-continue" round trip.
        list = curl_slist_append(list, "Expect:");
        headers.reset(list);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
        if (request.method == "GET") {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
            if (request.method != "POST")
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }

    std::mutex m_mutex;  // one request at a time per handle
    std::unique_ptr<CURL, CurlHandleDeleter> m_handle;
    AgentLimits m_limits;
    std::string m_user_agent;
};

}  // namespace

Result<std::shared_ptr<HttpAgent>> make_agent(const AgentLimits& limits) {
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global_init != CURLE_OK)
        return fail(fmt::format("TLS: {}", curl_easy_strerror(global_init)));
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if ((info->features & CURL_VERSION_SSL) == 0) return fail("TLS: libcurl has no TLS support");
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return fail("TLS: the HTTP client cannot be created");
    return std::make_shared<CurlAgent>(handle, limits);
}

Error http_status_error(long status) {
    return Error(fmt::format("The requested URL returned error: {}", status));
}

}  // namespace ov
