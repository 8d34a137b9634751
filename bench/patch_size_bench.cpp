// Patch size, generation and apply cost on real pairs of executables: our patch files
// (ov-release diff / apply) against classic bsdiff / bspatch and zstd --patch-from, measured in
// the same run. Usage: ov_patch_size_bench NAME OLD NEW [NAME OLD NEW ...]
// (bench/patch_pairs.sh prepares pairs and runs it). Prints figures; never fails on them.
// A last line per pair compresses our uncompressed records (classic bsdiff cuts) with bzip2 and
// xz as well: it tells the records' quality apart from the compressor's.
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "patch_diff.hpp"

namespace {

namespace fs = std::filesystem;

struct Cost {
    double seconds = 0;
    double peak_mib = 0;  // the child's peak resident memory
};

using ov::bench::read_bytes;

// Runs a program to its end; its wall time and peak memory, or nothing when it failed.
std::optional<Cost> measure(const std::vector<std::string>& command) {
    try {
        const auto finished = ov::bench::run_to_end(command, "/dev/null", "/dev/null");
        if (finished.status != 0) return std::nullopt;
        return Cost{finished.ms / 1000, static_cast<double>(finished.peak_kib) / 1024.0};
    } catch (const std::runtime_error&) {
        return std::nullopt;  // it could not start
    }
}

struct Row {
    std::string name;
    std::uint64_t size = 0;
    std::optional<Cost> make;
    std::optional<Cost> apply;
    bool rebuilt = false;  // the applied result equals NEW
};

std::string cost_text(const std::optional<Cost>& cost) {
    if (!cost) return fmt::format("{:>9} {:>10}", "-", "-");
    return fmt::format("{:>9.2f} {:>10.1f}", cost->seconds, cost->peak_mib);
}

// One way of making and applying patches: the commands, given where the patch and the rebuilt
// file go.
struct Method {
    std::string name;
    std::vector<std::string> (*make)(const fs::path& old, const fs::path& new_file,
                                     const fs::path& patch);
    std::vector<std::string> (*apply)(const fs::path& old, const fs::path& patch,
                                      const fs::path& out, std::uint64_t size);
};

fs::path release_tool;  // ov-release beside this program

const Method METHODS[] = {
    {"ours (ov-release diff/apply)",
     [](const fs::path& old, const fs::path& new_file, const fs::path& patch) {
         return std::vector<std::string>{release_tool.string(), "diff", old.string(),
                                         new_file.string(), patch.string()};
     },
     [](const fs::path& old, const fs::path& patch, const fs::path& out, std::uint64_t size) {
         return std::vector<std::string>{release_tool.string(), "apply",      old.string(),
                                         patch.string(),        out.string(), std::to_string(size)};
     }},
    {"bsdiff / bspatch",
     [](const fs::path& old, const fs::path& new_file, const fs::path& patch) {
         return std::vector<std::string>{"bsdiff", old.string(), new_file.string(), patch.string()};
     },
     [](const fs::path& old, const fs::path& patch, const fs::path& out, std::uint64_t) {
         return std::vector<std::string>{"bspatch", old.string(), out.string(), patch.string()};
     }},
    {"zstd --patch-from -19 --long=27",
     [](const fs::path& old, const fs::path& new_file, const fs::path& patch) {
         return std::vector<std::string>{"zstd",
                                         "-q",
                                         "-f",
                                         "-19",
                                         "--long=27",
                                         "--patch-from=" + old.string(),
                                         new_file.string(),
                                         "-o",
                                         patch.string()};
     },
     [](const fs::path& old, const fs::path& patch, const fs::path& out, std::uint64_t) {
         return std::vector<std::string>{
             "zstd",         "-q", "-f",        "-d", "--long=27", "--patch-from=" + old.string(),
             patch.string(), "-o", out.string()};
     }},
};

Row run_method(const Method& method, const fs::path& old, const fs::path& new_file,
               const fs::path& work) {
    const fs::path patch = work / "patch";
    const fs::path out = work / "rebuilt";
    Row row;
    row.name = method.name;
    row.make = measure(method.make(old, new_file, patch));
    if (!row.make) return row;
    row.size = fs::file_size(patch);
    row.apply = measure(method.apply(old, patch, out, fs::file_size(new_file)));
    row.rebuilt = row.apply && read_bytes(out) == read_bytes(new_file);
    fs::remove(patch);
    fs::remove(out);
    return row;
}

// Our classic records compressed by other compressors, next to Zstandard's frame of them.
void print_record_compressors(const fs::path& old, const fs::path& new_file, const fs::path& work) {
    const auto records = ov::release_tool::diff_records(read_bytes(old), read_bytes(new_file));
    if (!records) return;
    const fs::path raw = work / "records";
    std::ofstream(raw, std::ios::binary) << *records;
    std::string line = fmt::format("  classic records {} B:", records->size());
    for (const auto& [program, suffix] : {std::pair{"bzip2", ".bz2"}, std::pair{"xz", ".xz"}}) {
        const std::string level = std::string(program) == "xz" ? "-9e" : "-9";
        if (measure({program, level, "-k", "-f", raw.string()}))
            line += fmt::format("  {} {} {}", program, level, fs::file_size(raw.string() + suffix));
        fs::remove(raw.string() + suffix);
    }
    fs::remove(raw);
    fmt::print("{}\n", line);
}

void bench_pair(const std::string& name, const fs::path& old, const fs::path& new_file,
                const fs::path& work) {
    fmt::print("\n{}: old {} bytes, new {} bytes\n", name, fs::file_size(old),
               fs::file_size(new_file));
    std::vector<Row> rows;
    for (const Method& method : METHODS)
        rows.push_back(run_method(method, old, new_file, work));
    fmt::print("  {:<34} {:>11} {:>9} {:>9} {:>10} {:>9} {:>10}\n", "", "patch B", "vs ours",
               "make s", "make MiB", "apply s", "apply MiB");
    for (const Row& row : rows) {
        const double ratio = rows[0].size > 0
                                 ? static_cast<double>(row.size) / static_cast<double>(rows[0].size)
                                 : 0;
        fmt::print("  {:<34} {:>11} {:>9.3f} {} {}{}\n", row.name, row.size, ratio,
                   cost_text(row.make), cost_text(row.apply),
                   row.rebuilt ? "" : "  (did not rebuild NEW)");
    }
    if (rows[1].size > 0 && rows[2].size > 0)
        fmt::print("  ours / bsdiff = {:.3f}   ours / zstd = {:.3f}\n",
                   static_cast<double>(rows[0].size) / static_cast<double>(rows[1].size),
                   static_cast<double>(rows[0].size) / static_cast<double>(rows[2].size));
    print_record_compressors(old, new_file, work);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 1) % 3 != 0) {
        fmt::print(stderr, "usage: {} NAME OLD NEW [NAME OLD NEW ...]\n", argv[0]);
        return 2;
    }
    release_tool = fs::absolute(fs::path(argv[0])).parent_path() / "ov-release";
    const fs::path work = fs::temp_directory_path() / fmt::format("ov-patch-bench-{}", getpid());
    fs::create_directories(work);
    fmt::print(
        "patch files of real executable pairs (sizes in bytes, times in seconds, peak\n"
        "resident memory of the making and the applying process in MiB)\n");
    for (int i = 1; i + 2 < argc; i += 3)
        bench_pair(argv[i], argv[i + 1], argv[i + 2], work);
    fs::remove_all(work);
    return 0;
}
