#include "bench_channel.hpp"

#include <fmt/format.h>

#include <vector>

#include "bench_support.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov::bench {

std::string asset_path(std::uint64_t i) {
    return fmt::format("d{:03}/f{:06}.bin", i / 1000, i);
}

std::string asset_content(std::uint64_t i, std::uint64_t size) {
    std::string content = fmt::format("{:016}", i);
    while (content.size() < size)
        content += content;
    content.resize(size);
    return content;
}

AssetIndex write_channel(const fs::path& channel, std::uint64_t files, std::uint64_t size,
                         std::uint64_t shards, const fs::path& files_folder) {
    std::vector<std::string> shard_text(shards, "{\"files\":[");
    AssetIndex index;
    for (std::uint64_t i = 0; i < files; ++i) {
        const auto path = asset_path(i);
        const auto content = asset_content(i, size);
        const auto digest = sha256_hex(content);
        if (!files_folder.empty()) write_bytes(files_folder / path, content);
        auto& text = shard_text[i % shards];
        if (!text.ends_with('[')) text += ',';
        text += fmt::format("[\"{}\",{},\"{}\"]", path, size, digest);
        index.set(path, digest);
    }
    for (std::uint64_t s = 0; s < shards; ++s)
        write_bytes(channel / "shards" / fmt::format("{:02}.json", s), shard_text[s] + "]}");
    return index;
}

Release channel_release(const fs::path& channel) {
    Release release;
    release.version = "bench";
    release.assets.prefetch = {""};
    for (const auto& entry : fs::directory_iterator(channel / "shards"))
        release.assets.shards[entry.path().stem().string()] = {
            "shards/" + entry.path().filename().string(), sha256_hex(read_bytes(entry.path()))};
    return release;
}

std::string curl_list(const std::string& url, std::uint64_t files, const fs::path& out) {
    std::string list;
    for (std::uint64_t i = 0; i < files; ++i)
        list += fmt::format("url = \"{}{}\"\noutput = \"{}\"\n", url, asset_path(i),
                            (out / asset_path(i)).string());
    return list;
}

}  // namespace ov::bench
