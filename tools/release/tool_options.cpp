#include "tool_options.hpp"

#include <algorithm>
#include <charconv>

namespace ov::release_tool {

std::optional<std::string> ToolArguments::last(std::string_view name) const {
    const auto found = options.find(name);
    if (found == options.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> ToolArguments::all(std::string_view name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

bool ToolArguments::has(std::string_view flag) const {
    return std::ranges::find(flags, flag) != flags.end();
}

std::optional<ToolArguments> parse_tool_arguments(std::span<const std::string> args,
                                                  std::span<const std::string_view> options,
                                                  std::span<const std::string_view> flags) {
    ToolArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            parsed.positional.push_back(args[i]);
            continue;
        }
        if (std::ranges::find(flags, args[i]) != flags.end()) {
            parsed.flags.push_back(args[i]);
            continue;
        }
        if (std::ranges::find(options, args[i]) == options.end() || i + 1 == args.size())
            return std::nullopt;
        parsed.options[args[i]].push_back(args[i + 1]);
        ++i;
    }
    return parsed;
}

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t min,
                                         std::uint64_t max) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace ov::release_tool
