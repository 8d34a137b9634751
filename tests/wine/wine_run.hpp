#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.hpp"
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
// Without a display: the window cannot be made.
test::ProgramResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& traced_by = {});

// The same in another Wine prefix (a folder that wineboot made), without strace.
test::ProgramResult run_in(const std::filesystem::path& prefix,
                           const std::filesystem::path& program,
                           const std::vector<std::string>& args);

// run() on the X server of the test's environment (DISPLAY, which scripts/test-windows starts),
// with more environment variables; throws when there is none.
test::ProgramResult run_windowed(const std::filesystem::path& program,
                                 const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {});

// run_windowed() in the background, its standard output and error into `output`.
e2e::Background start_windowed(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::filesystem::path& output);

}  // namespace ov::wine
