#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ov::wine {

// The Windows build folder (the environment's OV_WINDOWS_BUILD, which the wine-runs test preset
// sets); throws when it is not set.
std::filesystem::path windows_build();

// The Windows name of a file of this machine: its path on Wine's drive Z:, with "\".
std::string windows_path(const std::filesystem::path& path);

// Runs a Windows program to its end under Wine, in the prefix <windows build>/wine-runs (made by
// scripts/test-windows), through wine-run.sh: each run starts a Wine server of its own that ends
// with the run's last process, so that the run returns when every process it started (a
// restarted build among them) has ended, with their output; and strace, when `traced_by` names
// its options, follows the server too, which creates, deletes and renames files for Wine.
test::ProgramResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& traced_by = {});

}  // namespace ov::wine
