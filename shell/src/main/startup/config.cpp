#include "main/startup/config.hpp"

#include <algorithm>
#include <charconv>

#include "core/build_info.hpp"
#include "core/utf8_path.hpp"

namespace ov {

bool has_flag(std::span<const std::string> args, std::string_view flag) {
    return std::ranges::find(args, flag) != args.end();
}

std::optional<std::string> option_value(std::span<const std::string> args,
                                        std::string_view option) {
    const auto it = std::ranges::find(args, option);
    if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
    return *std::next(it);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::filesystem::path default_data_dir(const std::filesystem::path& local_app_data) {
    return local_app_data / "Oakvale";
}

Config parse_config(std::span<const std::string> args, const std::filesystem::path& default_data) {
    Config config;
    config.url = option_value(args, "--url").value_or(std::string(DEFAULT_SITE));
    config.channel = option_value(args, "--channel").value_or(std::string(DEFAULT_CHANNEL));
    config.track = option_value(args, "--track").value_or("stable");
    const auto data = option_value(args, "--data");
    config.data_dir = data ? path_from_utf8(*data) : default_data;
    config.update = !has_flag(args, "--no-update");
    config.update_only = has_flag(args, "--update-only");
    if (const auto demo = option_value(args, "--demo")) config.demo = parse_u64(*demo);
    config.demo_login = has_flag(args, "--demo-login");
    if (const auto logout = option_value(args, "--demo-logout"))
        config.demo_logout = parse_u64(*logout);
    config.demo_play = has_flag(args, "--demo-play");
    config.demo_eval = option_value(args, "--demo-eval");
    config.game = has_flag(args, "--game-view") || config.demo_play;
    return config;
}

}  // namespace ov
