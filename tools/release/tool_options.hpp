#pragma once
// Command lines of the ov-release commands that take options ("--name VALUE" or a flag
// "--name", anywhere among the positional arguments).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov::release_tool {

struct ToolArguments {
    std::vector<std::string> positional;
    // Each option's values in the order given.
    std::map<std::string, std::vector<std::string>, std::less<>> options;
    std::vector<std::string> flags;

    // The last value given for the option, if any.
    std::optional<std::string> last(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
    bool has(std::string_view flag) const;
};

// Splits the arguments by the options the command knows (each taking one value) and its flags.
// Nullopt (a usage error) for an unknown "--" word or an option without its value.
std::optional<ToolArguments> parse_tool_arguments(std::span<const std::string> args,
                                                  std::span<const std::string_view> options,
                                                  std::span<const std::string_view> flags = {});

// A whole decimal number from min to max; nullopt otherwise.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t min,
                                         std::uint64_t max);

}  // namespace ov::release_tool
