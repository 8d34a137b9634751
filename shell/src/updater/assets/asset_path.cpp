#include "updater/assets/asset_path.hpp"

#include "core/utf8_path.hpp"

namespace ov {

namespace {

// An empty component or one that is ".".
bool is_empty_or_dot(std::string_view component) {
    return component.empty() || component == ".";
}

}  // namespace

bool is_unsafe_asset_path(std::string_view path) {
    if (path.starts_with('/') || path.starts_with('\\')) return true;
    // One pass: the sync asks this of every file of the work list.
    std::size_t component = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == ':' || c == '\0' || (c == '.' && i > 0 && path[i - 1] == '.')) return true;
        if (c != '/') continue;
        if (is_empty_or_dot(path.substr(component, i - component))) return true;
        component = i + 1;
    }
    return is_empty_or_dot(path.substr(component));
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

}  // namespace ov
