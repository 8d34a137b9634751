#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ov {

// The parsed command line.
struct Config {
    std::string url;
    std::string channel;
    std::string track = "stable";
    std::filesystem::path data_dir;
    bool update = true;
    bool update_only = false;
    std::optional<std::uint64_t> demo;
    bool demo_login = false;
    std::optional<std::uint64_t> demo_logout;
    bool demo_play = false;
    std::optional<std::string> demo_eval;
    bool game = false;
};

// Option lookup over the whole command line, program path included.
// A flag is on when any element equals it exactly.
bool has_flag(std::span<const std::string> args, std::string_view flag);
// The element right after the first exact occurrence of the option; absent when that
// occurrence is the last element (or there is none).
std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option);
// A decimal unsigned 64-bit number: an optional leading "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// The folder used when --data is absent: the local application-data folder + "Oakvale".
std::filesystem::path default_data_dir(const std::filesystem::path& local_app_data);

Config parse_config(std::span<const std::string> args, const std::filesystem::path& default_data);

}  // namespace ov
