#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "updater/release/release.hpp"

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
    // Bytes of room after a text that spare the reader a copy of it (see read).
    static const std::size_t PADDING;

    ShardReader();
    ~ShardReader();
    ShardReader(const ShardReader&) = delete;
    ShardReader& operator=(const ShardReader&) = delete;

    // As parse_shard.
    Result<Shard> parse(std::string_view json);
    // The entries of a whole valid shard (the errors of parse_shard), as views into the reader's
    // buffers that stay valid until the next read. `padded`: PADDING bytes after the text may be
    // read, so the reader parses the text where it is instead of copying it.
    Result<std::span<const ManifestFile>> read(std::string_view json, bool padded = false);

private:
    std::unique_ptr<simdjson::dom::parser> m_parser;
    std::vector<ManifestFile> m_files;
};

}  // namespace ov
