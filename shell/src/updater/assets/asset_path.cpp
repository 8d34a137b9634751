#include "updater/assets/asset_path.hpp"

#include <cstdint>
#include <initializer_list>

#include "core/utf8_path.hpp"

namespace ov {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

// FNV-1a of the path in lower case: paths that differ only in case hash alike.
std::uint64_t folded_hash(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : path)
        hash = (hash ^ static_cast<unsigned char>(ascii_lower(c))) * 0x100000001b3;
    return hash;
}

// Windows opens a device for these names (in any case) whatever extension follows them, and
// drops the spaces before that extension. COM and LPT also take the superscripts ¹, ² and ³.
bool is_device_name(std::string_view component) {
    auto stem = component.substr(0, component.find('.'));
    while (stem.ends_with(' '))
        stem.remove_suffix(1);
    if (stem.size() == 3)
        return std::ranges::any_of(
            std::initializer_list<std::string_view>{"con", "prn", "aux", "nul"},
            [&](std::string_view device) { return equal_ignoring_ascii_case(stem, device); });
    const auto port = stem.substr(0, 3);
    if (!equal_ignoring_ascii_case(port, "com") && !equal_ignoring_ascii_case(port, "lpt"))
        return false;
    const auto number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\u00b9" ||
           number == "\u00b2" || number == "\u00b3";
}

// A component that Windows cannot hold under its own name: a device, or a name ending in "."
// or " " (Windows drops those, so that two keys would name one file).
bool windows_refuses_name(std::string_view component) {
    return component.ends_with('.') || component.ends_with(' ') || is_device_name(component);
}

// An empty component, or one that Windows cannot hold ("." among them): two texts could name
// the same file.
bool is_unusable_name(std::string_view component) {
    return component.empty() || windows_refuses_name(component);
}

}  // namespace

bool is_unsafe_asset_path(std::string_view path) {
    if (path.starts_with('/')) return true;
    // One pass: the sync asks this of every file of the work list.
    std::size_t component = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == ':' || c == '\\' || c == '\0' || (c == '.' && i > 0 && path[i - 1] == '.'))
            return true;
        if (c != '/') continue;
        if (is_unusable_name(path.substr(component, i - component))) return true;
        component = i + 1;
    }
    return is_unusable_name(path.substr(component));
}

bool windows_refuses_path(std::string_view path) {
    if (path.find('\\') != path.npos) return true;
    return std::ranges::any_of(std::views::split(path, '/'), [](auto component) {
        return windows_refuses_name(std::string_view(component.begin(), component.end()));
    });
}

bool is_cache_own_path(std::string_view path) {
    // Every name the cache keeps begins with a dot: other paths cost one comparison.
    return path.starts_with('.') &&
           (path == INDEX_FILE || path == INDEX_TEMP_FILE || path == SYNC_JOURNAL_FILE ||
            lies_at_or_below(path, SHARD_FOLDER));
}

bool is_refused_asset_path(std::string_view path) {
    return is_unsafe_asset_path(path) || is_cache_own_path(path);
}

bool is_refused_shard_name(std::string_view name) {
    return name.empty() || name.find_first_of(std::string_view("/\\:\0", 4)) != name.npos ||
           name.find("..") != name.npos;
}

std::filesystem::path part_file_for(const std::filesystem::path& target) {
    return std::filesystem::path(target).replace_extension("part");
}

std::string part_path_of(std::string_view path) {
    return generic_utf8_of(part_file_for(path_from_utf8(path)));
}

bool lies_at_or_below(std::string_view path, std::string_view place) {
    return path.starts_with(place) && (path.size() == place.size() || path[place.size()] == '/');
}

std::vector<std::string_view> folders_of(std::string_view path) {
    std::vector<std::string_view> folders;
    for (auto slash = path.find('/'); slash != path.npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    return folders;
}

bool has_ascii_upper(std::string_view path) {
    return std::ranges::any_of(path, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::optional<std::pair<std::string_view, std::string_view>> case_twins_among(
    std::span<const std::string_view> sorted) {
    struct Hashed {
        std::uint64_t hash;
        std::size_t at;
    };
    std::vector<Hashed> hashed;
    hashed.reserve(sorted.size());
    for (std::size_t at = 0; at < sorted.size(); ++at)
        hashed.push_back({folded_hash(sorted[at]), at});
    std::ranges::sort(hashed, {}, &Hashed::hash);
    // Within a run of one hash (a path's twins, and any path whose hash is the same by chance),
    // every two are compared. The indices give byte order.
    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (auto run = hashed.begin(); run != hashed.end();) {
        const auto end = std::ranges::find_if(run, hashed.end(),
                                              [&](const Hashed& h) { return h.hash != run->hash; });
        for (auto a = run; a != end; ++a)
            for (auto b = a + 1; b != end; ++b) {
                const std::pair twins{std::min(a->at, b->at), std::max(a->at, b->at)};
                if ((!first || twins < *first) &&
                    equal_ignoring_ascii_case(sorted[twins.first], sorted[twins.second]))
                    first = twins;
            }
        run = end;
    }
    if (!first) return std::nullopt;
    return std::pair{sorted[first->first], sorted[first->second]};
}

}  // namespace ov
