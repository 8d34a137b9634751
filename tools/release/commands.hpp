#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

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

// Prints the error's long form to standard error; returns EXIT_FAILED.
int failed(const Error& error);

// A whole input file; the error is "read {path}: {system text}".
Result<std::string> read_input(const std::filesystem::path& file);
// Writes an output file whole, creating or truncating it; the error is "write {path}: ...".
Result<void> write_output(const std::filesystem::path& file, std::string_view bytes);

// The commands, one file each.
std::span<const Command> commands();

extern const Command DIFF_COMMAND;   // diff.cpp
extern const Command APPLY_COMMAND;  // apply.cpp

}  // namespace ov::release_tool
