// A manifest shard, through the reader the asset sync keeps for all the shards of a release
// (one reader for every input here too, so that what one shard leaves in its buffers meets the
// next), both from the reader's own copy and in place with the padding room the sync gives.
//
// Properties: the strict reference parser's reading of {"files": [[path, size, sha256], ...]}
// (other members ignored, "files" given once, sizes unsigned 64-bit integers) is the reader's:
// refused when it refuses, the same entries when it reads them.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "fuzz_support.hpp"
#include "updater/release/shard_reader.hpp"

namespace {

struct Entry {
    std::string path;
    std::uint64_t size;
    std::string sha256;
    bool operator==(const Entry&) const = default;
};

std::optional<std::vector<Entry>> reference(std::string_view text) {
    int files_members = 0;
    const auto document = nlohmann::json::parse(
        text,
        [&files_members](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
            if (depth == 1 && event == nlohmann::json::parse_event_t::key && value == "files")
                ++files_members;
            return true;
        },
        /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object() || files_members != 1) return {};
    const auto& files = document.at("files");
    if (!files.is_array()) return {};
    std::vector<Entry> entries;
    for (const auto& item : files) {
        if (!item.is_array() || item.size() != 3 || !item[0].is_string() ||
            !item[1].is_number_unsigned() || !item[2].is_string())
            return {};
        entries.push_back(
            {item[0].get<std::string>(), item[1].get<std::uint64_t>(), item[2].get<std::string>()});
    }
    return entries;
}

std::optional<std::vector<Entry>> entries_of(
    const ov::Result<std::span<const ov::ManifestFile>>& files) {
    if (!files) return {};
    std::vector<Entry> entries;
    for (const auto& file : *files)
        entries.push_back({std::string(file.path), file.size, std::string(file.sha256)});
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ov::ShardReader reader;
    const std::string_view text = ov::fuzz::as_text(data, size);

    const auto copied = entries_of(reader.read(text));
    std::string padded;
    padded.reserve(text.size() + ov::ShardReader::PADDING);
    padded.assign(text);
    const auto in_place = entries_of(reader.read(padded, /*padded=*/true));
    OV_FUZZ_CHECK(copied == in_place);

    const auto strict = ov::fuzz::strict_json(text);
    if (strict == ov::fuzz::StrictJson::invalid) OV_FUZZ_CHECK(!copied);
    if (strict == ov::fuzz::StrictJson::valid) OV_FUZZ_CHECK(copied == reference(text));
    return 0;
}
