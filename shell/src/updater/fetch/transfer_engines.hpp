// The engines behind TransferPool, one per kind of source.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "updater/fetch/transfer_pool.hpp"

namespace ov {

class TransferPool::Impl {
public:
    virtual ~Impl() = default;
    virtual bool has_room() const = 0;
    virtual std::size_t running() const = 0;
    virtual void start(std::uint64_t id, std::string_view key, TransferSink& sink) = 0;
    virtual std::vector<TransferEnd> run() = 0;
    virtual void cancel_all() = 0;
};

Result<std::unique_ptr<TransferPool::Impl>> open_http_transfers(const source::Http& http,
                                                                PoolLimits limits);
std::unique_ptr<TransferPool::Impl> open_folder_transfers(const source::Folder& folder);

}  // namespace ov
