#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

struct FileRef {
    std::string path;    // key below the source
    std::string sha256;  // as written in the release (compared as exact text)
    std::uint64_t size = 0;
};

struct Patch {
    std::string from;  // sha256_hex of the executable it applies to
    FileRef file;      // the compressed patch; "size" unused
};

struct AppBuild {
    FileRef file;  // "path": the zstd-compressed build; "sha256"/"size": the executable itself
    std::vector<Patch> patches;
};

struct ShardRef {
    std::string path;
    std::string sha256;
};

struct AssetsRef {
    std::string base;                        // empty: the release's own source
    std::map<std::string, ShardRef> shards;  // byte order of the names
    std::vector<std::string> prefetch;
};

// The verified, parsed release description.
struct Release {
    std::string version;
    std::optional<std::string> min;
    AssetsRef assets;
    std::map<std::string, AppBuild> app;  // platform word → build
};

struct ShardEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

// One file of a release's manifest, as views of texts that someone else keeps (a shard read by
// the shard reader, or the asset manifest).
struct ManifestFile {
    std::string_view path;
    std::uint64_t size = 0;
    std::string_view sha256;
};

// A manifest shard file: {"files": [[path, size, sha256], ...]}.
struct Shard {
    std::vector<ShardEntry> files;
};

// Fetches "native/{track}/release.json" and its ".sig", verifies the Ed25519 signature against
// RELEASE_KEY (strictly) over the exact bytes, and parses the description.
Result<Release> fetch_release(const UpdateSource& source, std::string_view track);

// The description's parser alone (members not listed ignored at every level; a fixed member
// twice in one object is an error; in "shards" and "app" a later name replaces an earlier one).
Result<Release> parse_release(std::string_view json);

Result<Shard> parse_shard(std::string_view json);

}  // namespace ov
