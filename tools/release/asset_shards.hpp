#pragma once
// The asset side of a release: listing an asset folder and writing its manifest shards, for
// "ov-release shards" and "ov-release publish".

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_text.hpp"
#include "updater/release/release.hpp"

namespace ov::release_tool {

struct AssetFile {
    std::string path;  // relative, "/" separators
    std::uint64_t size = 0;
    std::string sha256;
};

// Every regular file below the folder (symbolic links followed for files, not for folders),
// in byte order of the paths, with its size and digest; the folder `skip` and what lies below
// it are left out. A path that the shell would refuse ("..", ":"), one that Windows cannot hold
// ("\", a device name such as "nul.txt", a name ending in "." or " "), one that the asset cache
// keeps for itself (".index.json", ".index.json.tmp", ".sync-journal", ".manifest" and below),
// one at or below the part file of another (the shell downloads "a.png" through "a.part"), one
// that differs from another only in the case of ASCII letters (one file on Windows) or one that
// is not UTF-8 is an error naming it.
Result<std::vector<AssetFile>> list_assets(const std::filesystem::path& folder,
                                           const std::filesystem::path& skip = {});

// The most shards a release may be given.
inline constexpr std::uint64_t MAX_SHARDS = 10'000;

// One shard per 4096 files, at least one.
std::size_t default_shard_count(std::size_t files);

// The shard of a path: from the path's digest, so that a change to one file changes one shard
// and the same files always give the same shards.
std::size_t shard_of(std::string_view path, std::size_t shard_count);

// Writes the shards into the folder, each named "{name}.{first 16 digits of its sha256}.json"
// (names "00", "01", ... in the order of the shards) with its files in path order, and returns
// the release's "shards" entries: each file's name after key_prefix as "path", and its digest.
Result<std::map<std::string, ShardRef>> write_shards(const std::vector<AssetFile>& files,
                                                     std::size_t shard_count,
                                                     const std::filesystem::path& folder,
                                                     std::string_view key_prefix);

// The "shards" object of a release description.
Json shards_json(const std::map<std::string, ShardRef>& shards);

}  // namespace ov::release_tool
