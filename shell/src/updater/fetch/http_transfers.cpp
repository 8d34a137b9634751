// Transfers from an HTTP source over libcurl's multi interface. Each running transfer has an easy
// handle (kept for the next transfer when it ends); the multi handle keeps the connections, up to
// the connection limit per host, and multiplexes HTTP/2 streams on one of them.
#include "updater/fetch/transfer_engines.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <variant>

#include "updater/fetch/curl_options.hpp"
#include "updater/fetch/transfer_watch.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for activity before the silence of every transfer is looked at again.
constexpr int LONGEST_POLL_MS = 1000;

// What a transfer over HTTP/1.1 reads at once.
constexpr long READ_BUFFER = 32 * 1024;

// A transfer asked for: its id, its key and where its body goes.
struct Wanted {
    std::uint64_t id = 0;
    std::string key;
    TransferSink* sink = nullptr;
    bool retry = false;  // the second try, over the one connection left
};

// One running transfer: what its callbacks watch, and where its body goes.
struct Running {
    Running(CURL* curl, const AgentLimits& agent_limits, std::string url, Wanted asked)
        : watch(curl, agent_limits, std::move(url), Redirects::any_but_downgrade),
          wanted(std::move(asked)) {}

    TransferWatch watch;
    Wanted wanted;
    std::uint64_t body_bytes = 0;
    bool body_started = false;
    bool capped = false;  // the body reached the agent's max_body
    bool sink_stopped = false;
    char error_text[CURL_ERROR_SIZE] = "";
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& running = *static_cast<Running*>(user);
    const std::size_t length = size * count;
    running.watch.last_activity = Clock::now();
    if (!running.body_started) {
        running.body_started = true;
        if (running.watch.status() >= 400) return CURL_WRITEFUNC_ERROR;
    }
    const std::uint64_t room = running.watch.limits->max_body - running.body_bytes;
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
    running.body_bytes += taken;
    // No exception may cross libcurl's C frames: a sink that throws is a sink that refuses.
    bool took = false;
    try {
        took = running.wanted.sink->take(std::string_view(data, taken));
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

// The outcome as fetch() words it: a status error or a failure before the body under
// "GET {url}: ", a failure once the body has begun alone.
Result<void> outcome_of(const Running& running, TransferVerdict verdict) {
    const std::string& url = running.watch.url;
    if (const auto* error = std::get_if<verdict::ErrorStatus>(&verdict))
        return fail(http_status_error(error->status).with_context("GET " + url));
    auto* failure = std::get_if<verdict::Failure>(&verdict);
    if (failure == nullptr) return {};
    if (failure->in_body) return fail(std::move(failure->text));
    return fail(Error(std::move(failure->text)).with_context("GET " + url));
}

bool lost_its_connection(const TransferVerdict& verdict) {
    const auto* failure = std::get_if<verdict::Failure>(&verdict);
    return failure != nullptr && failure->connection_lost;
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
    // Those that failed to start, and those waiting to be tried again, count until run() has
    // reported them.
    std::size_t running() const override {
        return m_running.size() + m_failed_to_start.size() + m_waiting.size();
    }

    void start(std::uint64_t id, std::string_view key, TransferSink& sink) override {
        start_wanted(Wanted{id, std::string(key), &sink});
    }

    std::vector<TransferEnd> run() override {
        std::vector<TransferEnd> ended;
        for (;;) {
            start_waiting();
            std::ranges::move(m_failed_to_start, std::back_inserter(ended));
            m_failed_to_start.clear();
            if (!ended.empty() || m_running.empty()) return ended;
            int still_running = 0;
            curl_multi_perform(m_multi, &still_running);
            collect(ended);
            if (ended.empty() && !may_start_waiting())
                curl_multi_poll(m_multi, nullptr, 0, LONGEST_POLL_MS, nullptr);
        }
    }

    void cancel_all() override {
        m_failed_to_start.clear();
        m_waiting.clear();
        while (!m_running.empty())
            release(m_running.back()->watch.handle);
    }

private:
    void start_wanted(Wanted wanted) {
        const auto id = wanted.id;
        if (auto checked = check_key(wanted.key); !checked) {
            m_failed_to_start.push_back({id, fail(std::move(checked).error())});
            return;
        }
        CURL* handle = nullptr;
        if (!m_idle.empty()) {
            handle = m_idle.back();
            m_idle.pop_back();
        } else {
            handle = curl_easy_init();
        }
        std::string url = key_url(m_base_url, wanted.key);
        auto running =
            std::make_unique<Running>(handle, m_limits, std::move(url), std::move(wanted));
        set_options(*running);
        if (handle == nullptr || curl_multi_add_handle(m_multi, handle) != CURLM_OK) {
            m_failed_to_start.push_back({id, fail(Error("the HTTP client cannot start a transfer")
                                                      .with_context("GET " + running->watch.url))});
            if (handle != nullptr) curl_easy_cleanup(handle);
            return;
        }
        m_running.push_back(std::move(running));
    }

    bool may_start_waiting() const { return !m_waiting.empty() && m_running.size() < m_room; }

    // The transfers to try again go one at a time, in the order of their ids.
    void start_waiting() {
        while (may_start_waiting()) {
            const auto first = std::ranges::min_element(m_waiting, {}, &Wanted::id);
            Wanted wanted = std::move(*first);
            m_waiting.erase(first);
            start_wanted(std::move(wanted));
        }
    }

    void set_options(Running& running) {
        CURL* handle = running.watch.handle;
        if (handle == nullptr) return;
        set_agent_options(handle, m_limits, m_user_agent);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Over TLS the server may offer HTTP/2: wait for a connection that may multiplex rather
        // than open another one at once. Without TLS there is only HTTP/1.1 to wait for, and
        // none once the server has answered over HTTP/1.1 (a server that closes every connection
        // would otherwise be asked whether it multiplexes, one connection at a time, again).
        const bool may_multiplex = running.watch.url.starts_with("https:") && !m_answered_http1;
        if (may_multiplex) curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
        // Over a connection of its own a transfer reads a small file with its headers at once
        // (libcurl's 16 KiB take a 16 KiB file in two reads, and two writes); streams that may
        // share a connection keep the default, as each has its buffer.
        if (!may_multiplex) curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, READ_BUFFER);
        curl_easy_setopt(handle, CURLOPT_SHARE, m_share);
        curl_easy_setopt(handle, CURLOPT_URL, running.watch.url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_PRIVATE, &running);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, running.error_text);
        running.watch.attach();
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &running);
    }

    void collect(std::vector<TransferEnd>& ended) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Running* running = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &running);
            const CURLcode code = message->data.result;
            auto verdict = transfer_verdict(running->watch, code, running->capped,
                                            running->body_started, running->error_text);
            if (lost_its_connection(verdict) && may_try_again(running->wanted)) {
                try_again_alone(running->wanted);
            } else {
                auto outcome = outcome_of(*running, std::move(verdict));
                if (outcome && code == CURLE_OK) note_version(running->watch.handle);
                ended.push_back({running->wanted.id, std::move(outcome), running->sink_stopped});
            }
            release(message->easy_handle);
        }
    }

    // A server may refuse or reset the connections beyond the first, where it would serve
    // one at a time: a transfer that lost its connection before its body is tried once more.
    bool may_try_again(const Wanted& wanted) const {
        return m_pool_limits.connections > 1 && !wanted.retry;
    }

    // From then on one transfer runs at a time, over the connection that is left.
    void try_again_alone(Wanted wanted) {
        m_alone = true;
        m_room = 1;
        wanted.retry = true;
        m_waiting.push_back(std::move(wanted));
    }

    // A server that answered over HTTP/2 multiplexes: from then on the stream limit applies.
    void note_version(CURL* handle) {
        long version = 0;
        curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
        if (version == CURL_HTTP_VERSION_2_0 && !m_alone) m_room = m_pool_limits.streams;
        if (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1)
            m_answered_http1 = true;
    }

    // Takes the handle out of the multi handle and keeps it for the next transfer.
    void release(CURL* handle) {
        curl_multi_remove_handle(m_multi, handle);
        // The options point into the running transfer, which goes now.
        curl_easy_reset(handle);
        m_idle.push_back(handle);
        std::erase_if(m_running,
                      [handle](const auto& running) { return running->watch.handle == handle; });
    }

    CURLM* m_multi;
    CURLSH* m_share;
    std::string m_base_url;
    AgentLimits m_limits;
    PoolLimits m_pool_limits;
    std::string m_user_agent;
    std::size_t m_room;
    bool m_alone = false;           // a transfer lost its connection: one at a time from then on
    bool m_answered_http1 = false;  // no HTTP/2 to wait for
    std::vector<std::unique_ptr<Running>> m_running;
    std::vector<Wanted> m_waiting;  // to be tried again once there is room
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
