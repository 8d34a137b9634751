// Transfers from an HTTP source over libcurl's multi interface. Each running transfer has an easy
// handle (kept for the next transfer when it ends); the multi handle keeps the connections, up to
// the connection limit per host, and multiplexes HTTP/2 streams on one of them.
#include "updater/fetch/transfer_engines.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "updater/fetch/curl_options.hpp"
#include "updater/fetch/redirect_rule.hpp"
#include "updater/fetch/speed_floor.hpp"

namespace ov {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for activity before the silence of every transfer is looked at again.
constexpr int LONGEST_POLL_MS = 1000;

// What the callbacks of one running transfer see and record.
struct Running {
    explicit Running(const AgentLimits& agent_limits)
        : limits(&agent_limits),
          speed_floor(agent_limits.min_speed, agent_limits.min_speed_window) {}

    CURL* handle = nullptr;
    std::uint64_t id = 0;
    TransferSink* sink = nullptr;
    const AgentLimits* limits = nullptr;
    std::string url;
    Clock::time_point last_activity = Clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    std::uint64_t body_bytes = 0;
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
    bool sink_stopped = false;
    char error_text[CURL_ERROR_SIZE] = "";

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
    auto& running = *static_cast<Running*>(user);
    const std::string_view line(data, size * count);
    running.last_activity = Clock::now();
    running.header_bytes += line.size();
    if (line.starts_with("HTTP/")) {
        running.location_seen = false;
        running.final_headers = false;
    } else if (starts_with_no_case(line, "location:")) {
        running.location_seen = true;
    } else if (line == "\r\n" || line == "\n") {
        const long status = running.status();
        const bool followed_redirect = status >= 300 && status < 400 && running.location_seen;
        running.final_headers = status >= 200 && !followed_redirect;
        // The body of an error status is never read (as with the agent's requests).
        if (running.final_headers && status >= 400) return 0;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& running = *static_cast<Running*>(user);
    const std::size_t length = size * count;
    running.last_activity = Clock::now();
    if (!running.body_started) {
        running.body_started = true;
        if (running.status() >= 400) return CURL_WRITEFUNC_ERROR;
    }
    const std::uint64_t room = running.limits->max_body - running.body_bytes;
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
    running.body_bytes += taken;
    // No exception may cross libcurl's C frames: a sink that throws is a sink that refuses.
    bool took = false;
    try {
        took = running.sink->take(std::string_view(data, taken));
    } catch (...) {
        took = false;
    }
    if (!took) {
        running.sink_stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (taken < length) {
        running.capped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// The read limit is the longest silence, measured from the last byte in either direction (or
// the connection's start), as for the agent's requests.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/,
                curl_off_t ulnow) {
    auto& running = *static_cast<Running*>(user);
    const auto now = Clock::now();
    if (dlnow != running.downloaded || ulnow != running.uploaded) {
        running.downloaded = dlnow;
        running.uploaded = ulnow;
        running.last_activity = now;
    } else if (now - running.last_activity > running.limits->read) {
        running.silent_too_long = true;
        return 1;
    }
    if (running.speed_floor.too_slow(now, running.moved())) {
        running.too_slow = true;
        return 1;
    }
    return 0;
}

int on_connected(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/,
                 int /*conn_primary_port*/, int /*conn_local_port*/) {
    auto& running = *static_cast<Running*>(user);
    long hops = 0;
    curl_easy_getinfo(running.handle, CURLINFO_REDIRECT_COUNT, &hops);
    if (hops != running.hops) {
        const char* address = nullptr;
        curl_easy_getinfo(running.handle, CURLINFO_EFFECTIVE_URL, &address);
        const std::string next = address != nullptr ? address : "";
        running.refused_redirect =
            redirect_refusal(running.url, running.address, next, Redirects::any_but_downgrade);
        if (running.refused_redirect) return CURL_PREREQFUNC_ABORT;
        running.hops = hops;
        running.address = next;
    }
    const auto now = Clock::now();
    running.last_activity = now;
    running.speed_floor.restart(now, running.moved());
    return CURL_PREREQFUNC_OK;
}

// The outcome as fetch() words it: a status error or a failure before the body under
// "GET {url}: ", a failure once the body has begun alone.
Result<void> outcome_of(const Running& running, CURLcode code) {
    const long status = running.status();
    if (running.final_headers && status >= 400)
        return fail(http_status_error(status).with_context("GET " + running.url));
    if (code == CURLE_OK || running.capped) return {};
    std::string text =
        running.error_text[0] != '\0' ? running.error_text : curl_easy_strerror(code);
    if (running.silent_too_long)
        text = "timed out: nothing received for " + duration_text(running.limits->read);
    if (running.too_slow)
        text = fmt::format("too slow: less than {} bytes/s for {}", running.limits->min_speed,
                           duration_text(running.limits->min_speed_window));
    if (running.refused_redirect) text = *running.refused_redirect;
    if (running.final_headers) return fail(std::move(text));
    return fail(Error(std::move(text)).with_context("GET " + running.url));
}

class HttpTransfers final : public TransferPool::Impl {
public:
    HttpTransfers(CURLM* multi, CURLSH* share, const source::Http& http, PoolLimits limits)
        : m_multi(multi),
          m_share(share),
          m_base_url(http.base_url),
          m_limits(http.agent->limits()),
          m_pool_limits(limits),
          m_user_agent(agent_user_agent()),
          m_room(limits.connections) {
        curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(limits.connections));
        curl_multi_setopt(m_multi, CURLMOPT_MAX_CONCURRENT_STREAMS,
                          static_cast<long>(limits.streams));
        // TLS sessions are resumed on every connection of the pool.
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~HttpTransfers() override {
        cancel_all();
        for (CURL* handle : m_idle)
            curl_easy_cleanup(handle);
        curl_multi_cleanup(m_multi);
        curl_share_cleanup(m_share);
    }

    bool has_room() const override { return running() < m_room; }
    // Those that failed to start count until run() has reported them.
    std::size_t running() const override { return m_running.size() + m_failed_to_start.size(); }

    void start(std::uint64_t id, std::string_view key, TransferSink& sink) override {
        if (key.find("..") != std::string_view::npos) {
            m_failed_to_start.push_back({id, fail("bad key " + std::string(key))});
            return;
        }
        CURL* handle = nullptr;
        if (!m_idle.empty()) {
            handle = m_idle.back();
            m_idle.pop_back();
        } else {
            handle = curl_easy_init();
        }
        auto running = std::make_unique<Running>(m_limits);
        running->handle = handle;
        running->id = id;
        running->sink = &sink;
        running->url = m_base_url + std::string(key);
        running->address = running->url;
        set_options(*running);
        if (handle == nullptr || curl_multi_add_handle(m_multi, handle) != CURLM_OK) {
            m_failed_to_start.push_back({id, fail(Error("the HTTP client cannot start a transfer")
                                                      .with_context("GET " + running->url))});
            if (handle != nullptr) curl_easy_cleanup(handle);
            return;
        }
        m_running.push_back(std::move(running));
    }

    std::vector<TransferEnd> run() override {
        std::vector<TransferEnd> ended = std::move(m_failed_to_start);
        m_failed_to_start.clear();
        while (ended.empty() && !m_running.empty()) {
            int still_running = 0;
            curl_multi_perform(m_multi, &still_running);
            collect(ended);
            if (ended.empty()) curl_multi_poll(m_multi, nullptr, 0, LONGEST_POLL_MS, nullptr);
        }
        return ended;
    }

    void cancel_all() override {
        m_failed_to_start.clear();
        while (!m_running.empty())
            release(m_running.back()->handle);
    }

private:
    void set_options(Running& running) {
        CURL* handle = running.handle;
        if (handle == nullptr) return;
        set_agent_options(handle, m_limits, m_user_agent);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Over TLS the server may offer HTTP/2: wait for a connection that may multiplex rather
        // than open another one at once. Without TLS there is only HTTP/1.1 to wait for.
        if (running.url.starts_with("https:")) curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(handle, CURLOPT_SHARE, m_share);
        curl_easy_setopt(handle, CURLOPT_URL, running.url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_PRIVATE, &running);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, running.error_text);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &running);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &running);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &running);
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &running);
    }

    void collect(std::vector<TransferEnd>& ended) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Running* running = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &running);
            auto outcome = outcome_of(*running, message->data.result);
            if (outcome && message->data.result == CURLE_OK) note_version(running->handle);
            ended.push_back({running->id, std::move(outcome), running->sink_stopped});
            release(message->easy_handle);
        }
    }

    // A server that answered over HTTP/2 multiplexes: from then on the stream limit applies.
    void note_version(CURL* handle) {
        long version = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
        if (version == CURL_HTTP_VERSION_2_0) m_room = m_pool_limits.streams;
    }

    // Takes the handle out of the multi handle and keeps it for the next transfer.
    void release(CURL* handle) {
        curl_multi_remove_handle(m_multi, handle);
        // The options point into the running transfer, which goes now.
        curl_easy_reset(handle);
        m_idle.push_back(handle);
        std::erase_if(m_running,
                      [handle](const auto& running) { return running->handle == handle; });
    }

    CURLM* m_multi;
    CURLSH* m_share;
    std::string m_base_url;
    AgentLimits m_limits;
    PoolLimits m_pool_limits;
    std::string m_user_agent;
    std::size_t m_room;
    std::vector<std::unique_ptr<Running>> m_running;
    std::vector<CURL*> m_idle;
    std::vector<TransferEnd> m_failed_to_start;
};

}  // namespace

Result<std::unique_ptr<TransferPool::Impl>> open_http_transfers(const source::Http& http,
                                                                PoolLimits limits) {
    if (!http.agent) return fail("no HTTP agent");
    CURLM* multi = curl_multi_init();
    CURLSH* share = curl_share_init();
    if (multi == nullptr || share == nullptr) {
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
        return fail("the HTTP client cannot be created");
    }
    return std::make_unique<HttpTransfers>(multi, share, http, limits);
}

}  // namespace ov
