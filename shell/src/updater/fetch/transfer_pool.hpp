#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

// Where a transfer's body goes as it arrives.
class TransferSink {
public:
    virtual ~TransferSink() = default;
    // Takes the next bytes of the body. False ends the transfer: the sink knows why.
    virtual bool take(std::string_view bytes) = 0;
};

// A sink that keeps the body in memory.
class StringSink final : public TransferSink {
public:
    bool take(std::string_view bytes) override {
        body.append(bytes);
        return true;
    }
    std::string body;
};

// How one transfer ended. The outcome is empty when the whole body (or the agent's max_body
// bytes of it) reached the sink; otherwise its error reads as fetch()'s would.
struct TransferEnd {
    std::uint64_t id = 0;
    Result<void> outcome;
    bool stopped_by_sink = false;  // the sink refused bytes: its own reason is the one to report
};

// How many transfers run at once against one server.
struct PoolLimits {
    std::size_t connections = 6;  // HTTP/1.1: connections per host, each kept for reuse
    std::size_t streams = 64;     // HTTP/2 (offered by the server over TLS): streams on one
};

// Transfers of keys below a source into sinks. From an HTTP source they run side by side on
// the calling thread (libcurl's multi interface: no thread of its own), with the source agent's
// settings and limits: until the server has answered over HTTP/2, at most `connections` run,
// afterwards `streams`. From a folder one file is read at a time, when run() is called: a local
// disk gains nothing from more. A key containing ".." ends with "bad key {key}", unread.
class TransferPool {
public:
    static Result<std::unique_ptr<TransferPool>> open(const UpdateSource& source,
                                                      PoolLimits limits = {});
    ~TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;

    // True while another transfer may start at once.
    bool has_room() const;
    // Transfers started and not yet reported by run().
    std::size_t running() const;
    // Starts GET {base}{key}; the sink must live until the transfer has ended or is cancelled.
    void start(std::uint64_t id, std::string_view key, TransferSink& sink);
    // Runs the transfers until at least one has ended and returns those that have; returns at
    // once when none is running.
    std::vector<TransferEnd> run();
    // Ends every running transfer; their sinks get nothing more.
    void cancel_all();

    class Impl;  // one per kind of source

private:
    explicit TransferPool(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The exact bytes of one key, as fetch() gives them, fetched through a pool that has no
// transfer running.
Result<std::string> fetch_alone(TransferPool& pool, std::string_view key);

}  // namespace ov
