#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ov::release_tool {

// Exit statuses of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// One command of ov-release: its arguments (after the command word) → exit status.
struct Command {
    std::string_view name;
    std::string_view usage;  // the arguments, for the usage line
    int (*run)(std::span<const std::string> args);
};

// Prints "usage: ov-release {name} {usage}" to standard error; returns EXIT_USAGE.
int usage_error(const Command& command);

// The commands, one file each.
std::span<const Command> commands();

}  // namespace ov::release_tool
