#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "updater/release.hpp"

namespace simdjson::dom {
class parser;
}

namespace ov {

// Reads manifest shards one after another with the same buffers. A fresh reader (as in
// parse_shard) spends most of its time on allocating them, so a sync that reads many shards
// keeps one reader for all of them and drops it at the end (the buffers grow to the largest
// shard read).
class ShardReader {
public:
    ShardReader();
    ~ShardReader();
    ShardReader(const ShardReader&) = delete;
    ShardReader& operator=(const ShardReader&) = delete;

    // As parse_shard.
    Result<Shard> parse(std::string_view json);

private:
    std::unique_ptr<simdjson::dom::parser> m_parser;
};

}  // namespace ov
