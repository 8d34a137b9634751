// The manifest shard reader: {"files": [[path, size, sha256], ...]}, other members ignored. The
// asset sync reads every shard on every start, so this reader is built for speed: simdjson's
// DOM (fully validating), buffers kept by ShardReader, and no per-entry work beyond the three
// values, which stay views into the reader's buffers.
#include <fmt/format.h>

#include <utility>

#include "updater/release/json_members.hpp"
#include "updater/release/release.hpp"
#include "updater/release/shard_reader.hpp"

namespace ov {

namespace {

using json::Element;
using json::Path;

Result<ManifestFile> read_entry(Element value, const Path& path) {
    auto array = json::as_array(value, path);
    if (!array) return fail(std::move(array).error());
    if (array->size() != 3)
        return fail(fmt::format("{} has {} elements, not 3", path.describe(), array->size()));
    auto item = array->begin();
    ManifestFile entry;
    auto file_path = json::as_string(*item, path.element(0));
    if (!file_path) return fail(std::move(file_path).error());
    entry.path = *file_path;
    auto size = json::as_u64(*++item, path.element(1));
    if (!size) return fail(std::move(size).error());
    entry.size = *size;
    auto sha256 = json::as_string(*++item, path.element(2));
    if (!sha256) return fail(std::move(sha256).error());
    entry.sha256 = *sha256;
    return entry;
}

}  // namespace

const std::size_t ShardReader::PADDING = simdjson::SIMDJSON_PADDING;

ShardReader::ShardReader() : m_parser(std::make_unique<simdjson::dom::parser>()) {}
ShardReader::~ShardReader() = default;

Result<std::span<const ManifestFile>> ShardReader::read(std::string_view text, bool padded) {
    auto root = json::parse_document(*m_parser, text, padded);
    if (!root) return fail(std::move(root).error());
    const Path path;
    auto found = json::members<1>(*root, path, {"files"});
    if (!found) return fail(std::move(found).error());
    const Path files_path = path.member("files");
    simdjson::dom::array files;
    if (auto error =
            json::read_member((*found)[0], files_path, files, json::Need::required, json::as_array))
        return fail(*error);

    m_files.clear();
    m_files.reserve(files.size());
    std::size_t index = 0;
    for (const Element item : files) {
        auto entry = read_entry(item, files_path.element(index++));
        if (!entry) return fail(std::move(entry).error());
        m_files.push_back(*entry);
    }
    return m_files;
}

Result<Shard> ShardReader::parse(std::string_view text) {
    auto files = read(text);
    if (!files) return fail(std::move(files).error());
    Shard shard;
    shard.files.reserve(files->size());
    for (const ManifestFile& file : *files)
        shard.files.push_back({std::string(file.path), file.size, std::string(file.sha256)});
    return shard;
}

Result<Shard> parse_shard(std::string_view text) {
    return ShardReader().parse(text);
}

}  // namespace ov
