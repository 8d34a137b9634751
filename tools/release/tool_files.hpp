#pragma once
// File access shared by the ov-release commands.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::release_tool {

// The whole file; the error reads "read {path}: {system error}".
Result<std::string> read_input(const std::filesystem::path& file);

// Writes the file under a temporary name beside it and moves it over the target, so that a
// failed write never leaves a truncated file. The error reads "write {path}: ...".
Result<void> write_replacing(const std::filesystem::path& file, std::string_view bytes);

// Prints "ov-release {command}: {error}" to standard error; returns EXIT_FAILED.
int report_failure(std::string_view command, const Error& error);

}  // namespace ov::release_tool
