// What the benchmarks share: files read and written whole, child processes run to their end with
// their peak memory, and a few small helpers. Each benchmark keeps its own measurements and
// output. The generated channel is in bench_channel.hpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ov::bench {

namespace fs = std::filesystem;

// ---- files ----

// Writes bytes to file (its folders made); throws when it cannot.
void write_bytes(const fs::path& file, std::string_view bytes);

// The whole of file; empty when it cannot be read.
std::string read_bytes(const fs::path& file);

// ---- processes ----

// This program, to run it again in a child mode.
fs::path self();

// Starts args[0] (looked up in PATH) with standard output into out_file and, unless err_file is
// empty, standard error into err_file; throws when it cannot start.
pid_t spawn(const std::vector<std::string>& args, const fs::path& out_file,
            const fs::path& err_file = {});

// How a child ended: its exit status (128 + the signal when one killed it), wall time from
// before its start, processor time (user and system) and peak resident set.
struct Finished {
    int status = 0;
    double ms = 0;
    double cpu_ms = 0;
    long peak_kib = 0;
};

// Runs a program to its end, as spawn starts it.
Finished run_to_end(const std::vector<std::string>& args, const fs::path& out_file,
                    const fs::path& err_file = {});

// The command line of an nginx whose prefix, error log and configuration (nginx.conf) lie in
// folder, so that it runs without privileges; append {"-s", "stop"} to stop it.
std::vector<std::string> nginx_command(const fs::path& folder);

// A port on 127.0.0.1 that was free a moment ago.
int free_port();

// ---- figures ----

// a / b, or 0 when b is not positive.
double ratio(double a, double b);

// A number given on the command line.
std::uint64_t number(const std::string& text);

}  // namespace ov::bench
