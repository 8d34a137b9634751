#include "asset_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "core/utf8_path.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov::test {

ScratchDir::ScratchDir() {
#if !defined(_WIN32)  // Windows has no memory file system to prefer
    const std::filesystem::path memory = "/dev/shm";
    std::error_code ec;
    if (std::filesystem::is_directory(memory, ec)) {
        auto candidate = memory / "ov-test-XXXXXX";
        std::string name = candidate.string();
        if (::mkdtemp(name.data()) != nullptr) {
            m_path = name;
            return;
        }
    }
#endif
    m_path = m_fallback.emplace().path();
}

ScratchDir::~ScratchDir() {
    if (m_fallback) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

AssetChannel::AssetChannel() : m_server(m_dir / "server"), m_data(m_dir / "data") {
    std::filesystem::create_directories(m_server);
}

void AssetChannel::put_file(const std::string& path, const std::string& content) const {
    write_file(m_server / path_from_utf8(path), content);
}

void AssetChannel::put_shard(const std::string& name,
                             const std::map<std::string, std::string>& files) {
    std::vector<ShardEntry> entries;
    for (const auto& [path, content] : files) {
        put_file(path, content);
        entries.push_back({path, content.size(), sha256_hex(content)});
    }
    put_shard_entries(name, entries);
}

void AssetChannel::put_shard_entries(const std::string& name,
                                     const std::vector<ShardEntry>& entries) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& entry : entries)
        files.push_back({entry.path, entry.size, entry.sha256});
    const std::string text = nlohmann::json{{"files", files}}.dump();
    const std::string key = "shards/" + name + ".json";
    write_file(m_server / key, text);
    release.assets.shards[name] = ShardRef{key, sha256_hex(text)};
}

Result<SyncReport> AssetChannel::sync() {
    AssetCache cache = open();
    return sync(cache);
}

Result<SyncReport> AssetChannel::sync(AssetCache& cache) {
    return sync_assets(cache, source::Folder{m_server}, release,
                       [this](std::string_view line) { log_lines.emplace_back(line); });
}

std::map<std::string, std::string> read_index_file(const std::filesystem::path& data) {
    const auto text = read_file(data / "assets" / ".index.json");
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return {};
    return json.get<std::map<std::string, std::string>>();
}

void write_index_file(const std::filesystem::path& data,
                      const std::map<std::string, std::string>& index) {
    write_file(data / "assets" / ".index.json", nlohmann::json(index).dump());
}

std::map<std::string, std::string> index_entries(const AssetIndex& index) {
    std::map<std::string, std::string> map;
    std::string last;
    index.for_each([&](std::string_view path, std::string_view digest) {
        EXPECT_TRUE(map.empty() || std::string(path) > last) << "out of order: " << path;
        last = path;
        map.emplace(path, digest);
    });
    EXPECT_EQ(map.size(), index.size());
    return map;
}

AssetIndex index_of(const std::map<std::string, std::string>& entries) {
    AssetIndex index;
    for (const auto& [path, digest] : entries)
        index.set(path, digest);
    return index;
}

}  // namespace ov::test
