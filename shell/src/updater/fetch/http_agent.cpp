// The HTTP agent over libcurl (OpenSSL backend). One easy handle per agent: libcurl keeps the
// handle's connections open between requests, so requests to the same server reuse them.
#include "updater/fetch/http_agent.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <variant>

#include "updater/fetch/curl_options.hpp"
#include "updater/fetch/transfer_watch.hpp"

namespace ov {

namespace {

// One request: what its callbacks watch, and the body received.
struct Transfer {
    Transfer(CURL* curl, const AgentLimits& agent_limits, const HttpRequest& sent)
        : watch(curl, agent_limits, sent.url, sent.redirects) {}

    TransferWatch watch;
    std::string body;
    bool body_started = false;
    bool capped = false;  // the body reached the agent's max_body
    bool out_of_memory = false;
};

// Room reserved at once for an announced body; a larger body grows as it arrives, so that a
// false Content-Length cannot make the agent claim gigabytes up front.
constexpr std::uint64_t max_reservation = std::uint64_t{64} << 20;

std::size_t take_body(Transfer& transfer, const char* data, std::size_t length) {
    if (!transfer.body_started) {
        transfer.body_started = true;
        if (transfer.watch.status() >= 400) return CURL_WRITEFUNC_ERROR;  // its body is not read
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.watch.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0)
            transfer.body.reserve(static_cast<std::size_t>(
                std::min({static_cast<std::uint64_t>(announced), transfer.watch.limits->max_body,
                          max_reservation})));
    }
    const std::uint64_t room = transfer.watch.limits->max_body - transfer.body.size();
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
    transfer.watch.last_activity = TransferWatch::Clock::now();
    // No exception may cross libcurl's C frames.
    try {
        return take_body(transfer, data, size * count);
    } catch (const std::bad_alloc&) {
        transfer.out_of_memory = true;
        return CURL_WRITEFUNC_ERROR;
    }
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
        char error_text[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
        std::unique_ptr<curl_slist, CurlListDeleter> headers;
        set_common_options(handle, transfer);
        set_request_options(handle, request, headers);

        const CURLcode code = curl_easy_perform(handle);
        const long status = transfer.watch.status();
        auto verdict = transfer_verdict(transfer.watch, code, transfer.capped,
                                        transfer.body_started, error_text);
        // The options point into this call's frame (the error text, the header list, the
        // callbacks' data), and libcurl may use the error text until the options change.
        curl_easy_reset(handle);
        if (const auto* error = std::get_if<verdict::ErrorStatus>(&verdict))
            return HttpResponse{error->status, {}};
        if (std::holds_alternative<verdict::Body>(verdict))
            return HttpResponse{.status = status, .body = std::move(transfer.body)};
        auto& failure = std::get<verdict::Failure>(verdict);
        if (transfer.out_of_memory) failure.text = "out of memory for the response body";
        return std::unexpected(
            HttpFailure{.in_body = failure.in_body, .error = Error(std::move(failure.text))});
    }

    const AgentLimits& limits() const override { return m_limits; }

private:
    void set_common_options(CURL* handle, Transfer& transfer) const {
        set_agent_options(handle, m_limits, m_user_agent);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        transfer.watch.attach();
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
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
