#include "updater/assets/asset_index.hpp"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "platform/files.hpp"

namespace ov {

// The file's text: the index views the strings that need no unescaping (all of them, in a file
// the sync wrote) in place instead of copying 100 000s of paths and digests.
struct AssetIndex::FileText {
    std::basic_string<char, std::char_traits<char>, platform::LargeAllocator<char>> text;
};

namespace {

// Versions are counted for the whole process, so that an index moved into the place of another
// never takes a version that its place had before.
std::uint64_t next_version() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

using Escape = std::pair<char, std::string_view>;
constexpr Escape SHORT_ESCAPES[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"},
                                    {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}};

bool needs_escape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

// JSON string escaping: quote, backslash and control characters; everything else as it is
// (paths and digests come from JSON documents, so they are valid UTF-8).
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const std::size_t plain = std::ranges::find_if(text, needs_escape) - text.begin();
        out.append(text.substr(0, plain));
        if (plain == text.size()) break;
        const char c = text[plain];
        const auto* escape = std::ranges::find(SHORT_ESCAPES, c, &Escape::first);
        if (escape != std::end(SHORT_ESCAPES)) {
            out += escape->second;
        } else {
            out += "\\u00";
            out += HEX[(c >> 4) & 0xf];
            out += HEX[c & 0xf];
        }
        text.remove_prefix(plain + 1);
    }
    out += '"';
}

// The content of a JSON string that starts at begin (after its opening quote), when it holds no
// escape and so stands in the text as it is.
std::optional<std::string_view> plain_string_at(const char* begin, const char* text_end) {
    const auto* quote = static_cast<const char*>(std::memchr(begin, '"', text_end - begin));
    if (quote == nullptr || std::memchr(begin, '\\', quote - begin) != nullptr) return std::nullopt;
    return std::string_view(begin, quote - begin);
}

// Whether a "," or the object's "}" follows a member's value token. On Demand does not check
// what follows a value it has read: without this, {"a":"b":"c"}} would read as {"a":"b"}.
bool ends_member(std::string_view token, const char* text_end) {
    const char* next = token.data() + token.size();
    while (next < text_end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r'))
        ++next;
    return next < text_end && (*next == ',' || *next == '}');
}

}  // namespace

AssetIndex::AssetIndex() : m_version(next_version()) {}
AssetIndex::~AssetIndex() = default;

AssetIndex::AssetIndex(AssetIndex&& other) noexcept
    : m_file(std::move(other.m_file)),
      m_text(std::move(other.m_text)),
      m_entries(std::move(other.m_entries)),
      m_added(std::move(other.m_added)),
      m_version(std::exchange(other.m_version, next_version())) {}

AssetIndex& AssetIndex::operator=(AssetIndex&& other) noexcept {
    m_file = std::move(other.m_file);
    m_text = std::move(other.m_text);
    m_entries = std::move(other.m_entries);
    m_added = std::move(other.m_added);
    m_version = std::exchange(other.m_version, next_version());
    return *this;
}

void AssetIndex::changed() {
    m_version = next_version();
}

std::optional<AssetIndex> AssetIndex::read(const std::filesystem::path& file) {
    AssetIndex index;
    auto file_text = std::make_shared<FileText>();
    index.m_file = file_text;
    auto& text = file_text->text;
    if (!platform::read_whole_file_into(file, text, simdjson::SIMDJSON_PADDING))
        return std::nullopt;
    const char* text_end = text.data() + text.size();
    // Every member takes at least 70 bytes when its digest has 64 digits. Reserving is free until
    // the memory is used, and growing would copy the entries.
    index.m_entries.reserve(text.size() / 70 + 1);

    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    const simdjson::padded_string_view padded(text.data(), text.size(), text.capacity());
    if (parser.iterate(padded).get(document) || document.get_object().get(object))
        return std::nullopt;
    for (auto member : object) {
        simdjson::ondemand::field field;
        if (std::move(member).get(field)) return std::nullopt;
        Entry entry;
        if (auto path = plain_string_at(field.key().raw(), text_end)) {
            entry.path = *path;
        } else {
            std::string_view unescaped;
            if (field.unescaped_key().get(unescaped)) return std::nullopt;
            entry.path = index.m_text.store(unescaped);
        }
        const std::string_view token = field.value().raw_json_token();
        if (!token.starts_with('"') || !ends_member(token, text_end)) return std::nullopt;
        if (auto digest = plain_string_at(token.data() + 1, text_end)) {
            entry.digest = *digest;
        } else {
            std::string_view unescaped;
            if (field.value().get_string().get(unescaped)) return std::nullopt;
            entry.digest = index.m_text.store(unescaped);
        }
        index.m_entries.push_back(entry);
    }
    // Anything after the object (other than whitespace) makes the file invalid.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;

    // A file written by the sync is sorted already; of a path given twice, the last one stays.
    const auto by_path = [](const Entry& a, const Entry& b) { return a.path < b.path; };
    auto& entries = index.m_entries;
    if (!std::ranges::is_sorted(entries, by_path)) std::ranges::stable_sort(entries, by_path);
    auto kept = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it + 1 == entries.end() || (it + 1)->path != it->path) *kept++ = *it;
    entries.erase(kept, entries.end());
    return index;
}

void AssetIndex::write_json(std::string& out) const {
    out += '{';
    bool first = true;
    for_each([&](std::string_view path, std::string_view digest) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, path);
        out += ':';
        append_json_string(out, digest);
    });
    out += '}';
}

std::optional<std::string_view> AssetIndex::find(std::string_view path) const {
    const Entry* entry = find_entry(path);
    if (entry == nullptr) return std::nullopt;
    return entry->digest;
}

const AssetIndex::Entry* AssetIndex::find_entry(std::string_view path) const {
    for (const auto* entries : {&m_entries, &m_added}) {
        const auto it = std::ranges::lower_bound(*entries, path, {}, &Entry::path);
        if (it != entries->end() && it->path == path) return &*it;
    }
    return nullptr;
}

const AssetIndex::Entry* AssetIndex::OrderedFinder::find(std::string_view path) {
    const auto& entries = m_index.m_entries;
    if (m_next > 0 && path <= entries[m_next - 1].path) return m_index.find_entry(path);
    // Gallop: look 1, 2, 4... entries ahead until one is not below path, then search the last
    // step. Consecutive paths of a sync are next to each other in the index, those of one
    // shard a few entries apart.
    std::size_t low = m_next;
    std::size_t high = m_next;
    for (std::size_t step = 1; high < entries.size() && entries[high].path < path; step *= 2) {
        low = high + 1;
        high += step;
    }
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(high, entries.size()));
    const auto it =
        std::lower_bound(entries.begin() + static_cast<std::ptrdiff_t>(low), end, path,
                         [](const Entry& entry, std::string_view p) { return entry.path < p; });
    m_next = static_cast<std::size_t>(it - entries.begin());
    if (it != entries.end() && it->path == path) return &*it;
    return m_index.m_added.empty() ? nullptr : m_index.find_entry(path);
}

std::shared_ptr<const void> AssetIndex::file_text() const {
    return m_file;
}

bool AssetIndex::in_file_text(std::string_view text) const {
    if (!m_file) return false;
    const std::string_view file = m_file->text;
    // Compared as addresses: whether text lies within the file's memory.
    const std::less_equal<const char*> not_after;
    return not_after(file.data(), text.data()) &&
           not_after(text.data() + text.size(), file.data() + file.size());
}

void AssetIndex::set(std::string_view path, std::string_view digest) {
    for (auto* entries : {&m_entries, &m_added}) {
        const auto it = std::ranges::lower_bound(*entries, path, {}, &Entry::path);
        if (it != entries->end() && it->path == path) {
            it->digest = m_text.store(digest);
            changed();
            return;
        }
    }
    // A sync sets new paths in ascending order: each one lands at the end.
    const auto at = std::ranges::lower_bound(m_added, path, {}, &Entry::path);
    m_added.insert(at, {m_text.store(path), m_text.store(digest)});
    changed();
}

void AssetIndex::merge_added() {
    if (m_added.empty()) return;
    Entries merged;
    merged.reserve(size());
    for_each([&](std::string_view path, std::string_view digest) {
        merged.push_back({path, digest});
    });
    m_entries = std::move(merged);
    m_added.clear();
}

}  // namespace ov
