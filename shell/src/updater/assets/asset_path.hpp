#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov {

// The names the asset cache keeps for itself, relative to the cache folder.
inline constexpr std::string_view INDEX_FILE = ".index.json";
inline constexpr std::string_view INDEX_TEMP_FILE = ".index.json.tmp";
inline constexpr std::string_view SYNC_JOURNAL_FILE = ".sync-journal";
inline constexpr std::string_view SHARD_FOLDER = ".manifest";

// An asset path from a manifest or the index may be used on disk only when it names one place
// inside the cache folder, the same one on every platform the shell runs on: one that begins
// with "/", contains "\", ":", ".." or a NUL, or has an empty or "." component (two texts could
// name the same file) or one that Windows cannot hold (see windows_refuses_path) is unsafe.
bool is_unsafe_asset_path(std::string_view path);

// Whether Windows could not hold the path as the file it names: it contains "\" (a separator
// there), or one of its components is a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, in any case, alone or with an extension: "nul.txt") or ends in "." or " " (Windows
// drops those, so "a." and "a" would be one file). Every such path is also unsafe; this names
// the reason.
bool windows_refuses_path(std::string_view path);

// Whether the path lands on one of the cache's own files: the index, its temporary file, the
// sync journal, or the shard folder and what lies below it.
bool is_cache_own_path(std::string_view path);

// Refused as an asset path: unsafe or one of the cache's own.
bool is_refused_asset_path(std::string_view path);

// Whether a shard's name (which forms a file name in the shard folder) could leave that folder
// or name something else: empty, or holding "/", "\", ":", ".." or a NUL.
bool is_refused_shard_name(std::string_view name);

// How the name of every part file ends.
inline constexpr std::string_view PART_SUFFIX = ".part";

// Where a download of the target is written before it is moved over the target: the target
// with its extension replaced by "part" (added when it has none).
std::filesystem::path part_file_for(const std::filesystem::path& target);
// The same for an asset path, as an asset path.
std::string part_path_of(std::string_view path);

// Whether path is place itself or lies in the folder place.
bool lies_at_or_below(std::string_view path, std::string_view place);

// The folders of an asset path, outermost first: "a/b/c.bin" → "a", "a/b".
std::vector<std::string_view> folders_of(std::string_view path);

// Of the paths in `sorted` (byte order; proj gives a path), the first that lies in the folder
// `place`.
template <std::ranges::random_access_range Sorted, class Proj>
std::optional<std::string_view> first_below(const Sorted& sorted, std::string_view place,
                                            Proj proj) {
    const auto path_of = [&](const auto& item) {
        return std::string_view(std::invoke(proj, item));
    };
    const std::string below = std::string(place) + "/";
    if (const auto it = std::ranges::lower_bound(sorted, std::string_view(below), {}, path_of);
        it != std::ranges::end(sorted) && path_of(*it).starts_with(below))
        return path_of(*it);
    return std::nullopt;
}

bool has_ascii_upper(std::string_view path);

// Of the paths (distinct, in byte order), two that differ only in the case of ASCII letters;
// of several such pairs, the first in byte order.
std::optional<std::pair<std::string_view, std::string_view>> case_twins_among(
    std::span<const std::string_view> sorted);

// Of the paths in `sorted` (distinct, byte order; proj gives a path), two that differ only in
// the case of ASCII letters ("maps/Town.png" and "maps/town.png"), in byte order: Windows holds
// them as one file. ASCII is enough for the keys releases use: other letters ("é" and "É") are
// not compared. Nor are a file and a folder ("A" and "a/b").
// Two paths without an upper-case letter never differ only in case: when no path has one (most
// releases), the check costs one look at the bytes; else one hash of each path and a sort.
template <std::ranges::random_access_range Sorted, class Proj>
std::optional<std::pair<std::string_view, std::string_view>> case_twins(const Sorted& sorted,
                                                                        Proj proj) {
    const auto path_of = [&](const auto& item) {
        return std::string_view(std::invoke(proj, item));
    };
    if (std::ranges::none_of(sorted,
                             [&](const auto& item) { return has_ascii_upper(path_of(item)); }))
        return std::nullopt;
    std::vector<std::string_view> paths;
    paths.reserve(std::ranges::size(sorted));
    for (const auto& item : sorted)
        paths.push_back(path_of(item));
    return case_twins_among(paths);
}

// Of the paths in `sorted` (byte order; proj gives a path), one other than `path` that lies at
// or below the part file of `path`: a download of `path` would write over it.
template <std::ranges::random_access_range Sorted, class Proj>
std::optional<std::string_view> path_on_part_file(const Sorted& sorted, std::string_view path,
                                                  Proj proj) {
    const auto path_of = [&](const auto& item) {
        return std::string_view(std::invoke(proj, item));
    };
    const std::string part = part_path_of(path);
    if (const auto it = std::ranges::lower_bound(sorted, std::string_view(part), {}, path_of);
        part != path && it != std::ranges::end(sorted) && path_of(*it) == part)
        return path_of(*it);
    return first_below(sorted, part, proj);
}

}  // namespace ov
