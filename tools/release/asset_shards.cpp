#include "asset_shards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/json_text.hpp"
#include "core/utf8_path.hpp"
#include "tool_files.hpp"
#include "updater/assets/asset_path.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov::release_tool {

namespace {

bool is_utf8(std::string_view text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Why the shell could not use this path as an asset, if it could not.
std::optional<std::string> unusable(std::string_view path) {
    if (!is_utf8(path)) return "not UTF-8";
    if (is_cache_own_path(path)) return "the asset cache keeps this name for itself";
    if (windows_refuses_path(path))
        return "Windows cannot hold this name (\"\\\", a device name such as \"nul\" or \"com1\", "
               "or a name ending in \".\" or \" \")";
    if (is_unsafe_asset_path(path)) return "the shell refuses such a path (\"..\", \":\")";
    return std::nullopt;
}

std::string shard_name(std::size_t shard, std::size_t shard_count) {
    const auto width = std::max<std::size_t>(2, std::to_string(shard_count - 1).size());
    return fmt::format("{:0{}}", shard, width);
}

}  // namespace

Result<std::vector<AssetFile>> list_assets(const std::filesystem::path& folder,
                                           const std::filesystem::path& skip) {
    std::vector<AssetFile> files;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator entries(folder, ec);
    if (ec) return fail(Error(ec.message()).with_context("list " + folder.string()));
    for (; entries != std::filesystem::recursive_directory_iterator(); entries.increment(ec)) {
        if (ec) return fail(Error(ec.message()).with_context("list " + folder.string()));
        const auto& entry = *entries;
        std::error_code not_same;
        if (!skip.empty() && entry.is_directory(ec) &&
            std::filesystem::equivalent(entry.path(), skip, not_same)) {
            entries.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(ec)) continue;
        AssetFile file;
        file.path = generic_utf8_of(entry.path().lexically_relative(folder));
        if (const auto why = unusable(file.path))
            return fail(fmt::format("{}: {}", utf8_of(entry.path()), *why));
        auto bytes = read_input(entry.path());
        if (!bytes) return fail(bytes.error());
        file.size = bytes->size();
        file.sha256 = sha256_hex(*bytes);
        files.push_back(std::move(file));
    }
    std::ranges::sort(files, {}, &AssetFile::path);
    // The shell downloads a file through its part file (its extension replaced by "part"): no
    // other file may lie there.
    for (const auto& file : files)
        if (const auto other = path_on_part_file(files, file.path, &AssetFile::path))
            return fail(fmt::format("{}: the shell downloads {} through this name (its part file)",
                                    utf8_of(folder / path_from_utf8(*other)), file.path));
    if (const auto twins = case_twins(files, &AssetFile::path))
        return fail(
            fmt::format("{}: Windows holds this and {} as one file (they differ only in case)",
                        utf8_of(folder / path_from_utf8(twins->second)), twins->first));
    return files;
}

std::size_t default_shard_count(std::size_t files) {
    return std::max<std::size_t>(1, (files + 4095) / 4096);
}

std::size_t shard_of(std::string_view path, std::size_t shard_count) {
    const std::string digest = sha256_hex(path);
    std::uint64_t value = 0;
    std::from_chars(digest.data(), digest.data() + 16, value, 16);
    return static_cast<std::size_t>(value % shard_count);
}

Result<std::map<std::string, ShardRef>> write_shards(const std::vector<AssetFile>& files,
                                                     std::size_t shard_count,
                                                     const std::filesystem::path& folder,
                                                     std::string_view key_prefix) {
    std::vector<nlohmann::json> lists(shard_count, nlohmann::json::array());
    for (const auto& file : files)
        lists[shard_of(file.path, shard_count)].push_back({file.path, file.size, file.sha256});
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(Error(ec.message()).with_context("create folder " + folder.string()));

    std::map<std::string, ShardRef> shards;
    for (std::size_t shard = 0; shard < shard_count; ++shard) {
        const std::string text = compact_json({{"files", std::move(lists[shard])}});
        const std::string name = shard_name(shard, shard_count);
        const std::string digest = sha256_hex(text);
        const std::string file_name = fmt::format("{}.{}.json", name, digest.substr(0, 16));
        if (auto written = write_replacing(folder / file_name, text); !written)
            return fail(written.error());
        shards[name] = ShardRef{std::string(key_prefix) + file_name, digest};
    }
    return shards;
}

Json shards_json(const std::map<std::string, ShardRef>& shards) {
    auto object = nlohmann::json::object();
    for (const auto& [name, shard] : shards)
        object[name] = {{"path", shard.path}, {"sha256", shard.sha256}};
    return object;
}

}  // namespace ov::release_tool
