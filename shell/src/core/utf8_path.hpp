#pragma once
// Paths from UTF-8 text and back. Every text of the shell is UTF-8 (asset keys, the command line,
// release names, log lines and messages), but a std::string turned into a path, or a path turned
// into a std::string, is read or written in the ANSI code page on Windows: "é" becomes mojibake
// and a name outside the code page cannot be written at all. Text crosses into paths and back
// through these functions only.

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ov {

// Whether a path holds its bytes as they are (POSIX): UTF-8 text then is the path, and the
// functions below are the plain conversions, at no cost of their own.
inline constexpr bool BYTE_PATHS = std::is_same_v<std::filesystem::path::value_type, char>;

namespace detail {
std::filesystem::path wide_path_from_utf8(std::string_view text);
std::string utf8_of_wide(const std::filesystem::path& path, bool generic);
}  // namespace detail

// On Windows the path has Windows' own separators ("maps/a.png" → "maps\a.png").
inline std::filesystem::path path_from_utf8(std::string_view text) {
    if constexpr (BYTE_PATHS)
        return std::filesystem::path(text);
    else
        return detail::wide_path_from_utf8(text);
}

// As above, taking over the text's memory where paths hold bytes (a loop over many files).
inline std::filesystem::path path_from_utf8(std::string&& text) {
    if constexpr (BYTE_PATHS)
        return std::filesystem::path(std::move(text));
    else
        return detail::wide_path_from_utf8(text);
}

inline std::filesystem::path path_from_utf8(const char* text) {
    return path_from_utf8(std::string_view(text));
}

// The path as UTF-8, with the platform's separators: for messages and log lines.
inline std::string utf8_of(const std::filesystem::path& path) {
    if constexpr (BYTE_PATHS)
        return path.string();
    else
        return detail::utf8_of_wide(path, false);
}

// The path as UTF-8 with "/" separators: for asset keys.
inline std::string generic_utf8_of(const std::filesystem::path& path) {
    if constexpr (BYTE_PATHS)
        return path.generic_string();
    else
        return detail::utf8_of_wide(path, true);
}

}  // namespace ov
