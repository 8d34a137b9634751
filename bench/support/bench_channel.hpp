// The channel the asset benchmarks generate: asset files of known content, their shards and the
// release naming them. Kept apart from bench_support so that a benchmark that needs none of it
// does not load the updater's libraries: a child's peak memory counts its parent's before exec.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "updater/assets/asset_index.hpp"
#include "updater/release/release.hpp"

namespace ov::bench {

namespace fs = std::filesystem;

// The path of asset i: a thousand files a folder.
std::string asset_path(std::uint64_t i);

// Size bytes of content that differ from asset to asset.
std::string asset_content(std::uint64_t i, std::uint64_t size);

// Writes the shards of `files` assets of `size` bytes into channel/shards (NN.json, asset i in
// shard i % shards) and, unless files_folder is empty, each asset below files_folder. Returns the
// index of all assets.
AssetIndex write_channel(const fs::path& channel, std::uint64_t files, std::uint64_t size,
                         std::uint64_t shards, const fs::path& files_folder);

// The release naming every shard of channel/shards, with every file prefetched.
Release channel_release(const fs::path& channel);

// curl's --config list fetching the first `files` assets from url into out.
std::string curl_list(const std::string& url, std::uint64_t files, const fs::path& out);

}  // namespace ov::bench
