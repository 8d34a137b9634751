#pragma once
// The app side of "ov-release publish": a platform's build, compressed, and patches to it from
// earlier builds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_text.hpp"

namespace ov::release_tool {

inline constexpr int DEFAULT_LEVEL = 19;
inline constexpr std::uint64_t MAX_LEVEL = 22;

struct BuildOptions {
    std::filesystem::path executable;
    std::string platform;                         // the word the shell looks up ("linux-x86_64")
    std::vector<std::filesystem::path> previous;  // earlier builds to patch from
    int level = DEFAULT_LEVEL;                    // Zstandard level of the full build
};

// A platform word usable as a folder name: letters, digits, "-", "_" and single dots.
bool is_platform_word(std::string_view word);

// "PLATFORM=PATH": the platform word and the path; nothing when the text has no "=" or what
// stands before it is no platform word.
std::optional<std::pair<std::string, std::filesystem::path>> platform_assignment(
    std::string_view text);

// The builds of "--build PLATFORM=PATH" (each platform once) and their earlier builds of
// "--from PLATFORM=PATH" (each for a platform that has a build); nothing when one is not of
// that form or breaks those rules.
std::optional<std::vector<BuildOptions>> builds_per_platform(std::span<const std::string> builds,
                                                             std::span<const std::string> froms,
                                                             int level);

// Writes the compressed build and one patch from each earlier build (one that differs from it)
// into folder/PLATFORM/, and returns the release's build entry ("file" and "patches"), whose
// paths are the files' names below key_prefix.
Result<Json> publish_build(const BuildOptions& options, const std::filesystem::path& folder,
                           std::string_view key_prefix);

}  // namespace ov::release_tool
