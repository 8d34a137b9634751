#include "updater/fetch/transfer_pool.hpp"

#include <algorithm>

#include "updater/fetch/transfer_engines.hpp"

namespace ov {

namespace {

struct OpenEngine {
    PoolLimits limits;
    Result<std::unique_ptr<TransferPool::Impl>> operator()(const source::Http& http) const {
        return open_http_transfers(http, limits);
    }
    Result<std::unique_ptr<TransferPool::Impl>> operator()(const source::Folder& folder) const {
        return open_folder_transfers(folder);
    }
};

}  // namespace

Result<std::unique_ptr<TransferPool>> TransferPool::open(const UpdateSource& source,
                                                         PoolLimits limits) {
    limits.connections = std::max<std::size_t>(limits.connections, 1);
    limits.streams = std::max(limits.streams, limits.connections);
    auto engine = std::visit(OpenEngine{limits}, source);
    if (!engine) return fail(std::move(engine).error());
    return std::unique_ptr<TransferPool>(new TransferPool(std::move(*engine)));
}

TransferPool::TransferPool(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TransferPool::~TransferPool() = default;

bool TransferPool::has_room() const {
    return m_impl->has_room();
}
std::size_t TransferPool::running() const {
    return m_impl->running();
}
void TransferPool::start(std::uint64_t id, std::string_view key, TransferSink& sink) {
    m_impl->start(id, key, sink);
}
std::vector<TransferEnd> TransferPool::run() {
    return m_impl->run();
}
void TransferPool::cancel_all() {
    m_impl->cancel_all();
}

Result<std::string> fetch_alone(TransferPool& pool, std::string_view key) {
    StringSink sink;
    pool.start(0, key, sink);
    auto ended = pool.run();
    if (ended.empty()) return fail("GET " + std::string(key) + ": the transfer was lost");
    if (!ended.front().outcome) return fail(std::move(ended.front().outcome).error());
    return std::move(sink.body);
}

}  // namespace ov
