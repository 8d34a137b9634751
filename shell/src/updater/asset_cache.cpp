#include "updater/asset_cache.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include "updater/file_steps.hpp"

namespace ov {

namespace {

constexpr std::string_view INDEX_FILE = ".index.json";
constexpr std::string_view INDEX_TEMP_FILE = ".index.json.tmp";

// The index file as an object of strings; nullopt when it is missing or anything else.
std::optional<std::map<std::string, std::string>> read_index(const std::filesystem::path& file) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(file.string()).get(text)) return std::nullopt;
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(text).get(document) || document.get_object().get(object))
        return std::nullopt;
    std::map<std::string, std::string> index;
    for (auto member : object) {
        std::string_view path;
        std::string_view digest;
        if (member.unescaped_key().get(path)) return std::nullopt;
        std::string key(path);  // the key's view does not outlive the next read
        if (member.value().get_string().get(digest)) return std::nullopt;
        index.insert_or_assign(std::move(key), std::string(digest));
    }
    // Anything after the object (other than whitespace) makes the file invalid.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return index;
}

// JSON string escaping: quote, backslash and control characters; everything else as it is
// (paths and digests come from JSON documents, so they are valid UTF-8).
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string index_json(const std::map<std::string, std::string>& index) {
    std::size_t length = 2;
    for (const auto& [path, digest] : index)
        length += path.size() + digest.size() + 6;
    std::string out;
    out.reserve(length);
    out += '{';
    for (const auto& [path, digest] : index) {
        if (out.size() > 1) out += ',';
        append_json_string(out, path);
        out += ':';
        append_json_string(out, digest);
    }
    out += '}';
    return out;
}

AssetCache open_asset_cache(const std::filesystem::path& data_dir) {
    AssetCache cache;
    cache.folder = data_dir / "assets";
    if (auto index = read_index(cache.folder / INDEX_FILE)) {
        cache.index = std::move(*index);
        cache.index_saved = true;
    }
    return cache;
}

Result<void> save_index(AssetCache& cache) {
    if (auto created = create_folders(cache.folder); !created) return created;
    const auto temp = cache.folder / INDEX_TEMP_FILE;
    if (auto written = write_file(temp, index_json(cache.index)); !written) return written;
    if (auto moved = rename_over(temp, cache.folder / INDEX_FILE); !moved) return moved;
    cache.index_saved = true;
    return {};
}

}  // namespace ov
