// Asset sync benchmark. Prints, side by side in one run:
//   (a) a warm sync of a large manifest in which every file is current, against the floor of one
//       bare stat() pass over the same files;
//   (b) a cold sync over HTTP from nginx on loopback, against curl fetching the same files over
//       one connection;
//   (c) the peak memory (maximum resident set) of each.
// Every measured run is a child process of its own, so that its peak memory is its own; the
// setup runs in children too, because a child's peak starts from its parent's (Linux keeps the
// high-water mark of the memory a process had before exec).
//
// Usage: asset_sync_bench [--files N] [--shards N] [--http-files N] [--http-size BYTES]
//                         [--runs N] [--dir FOLDER]
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_channel.hpp"
#include "bench_support.hpp"
#include "updater/assets/asset_cache.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

namespace {

using namespace ov::bench;
using Clock = std::chrono::steady_clock;

struct Settings {
    std::uint64_t files = 100'000;
    std::uint64_t shards = 20;
    std::uint64_t http_files = 10'000;
    std::uint64_t http_size = 16 * 1024;
    int runs = 3;
    fs::path dir;
};

// One measured run: wall time, processor time (user and system) and the peak resident set.
// On a busy machine the processor time is the steadier figure.
struct Run {
    double ms = 0;
    double cpu_ms = 0;
    long peak_kib = 0;
};

double cpu_now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times a section of a child; prints "wall_ms cpu_ms" first on standard output.
class Stopwatch {
public:
    void print(std::string_view rest) const {
        fmt::print("{} {} {}\n",
                   std::chrono::duration<double, std::milli>(Clock::now() - m_wall).count(),
                   cpu_now_ms() - m_cpu, rest);
    }

private:
    Clock::time_point m_wall = Clock::now();
    double m_cpu = cpu_now_ms();
};

// ---- child modes: each prints its own figures on standard output ----

int child_sync(const std::string& source_base, const fs::path& channel, const fs::path& data) {
    const auto release = channel_release(channel);
    const auto source = ov::open_source(source_base);
    if (!source) throw std::runtime_error(source.error().long_form());
    const Stopwatch stopwatch;
    ov::AssetCache cache = ov::open_asset_cache(data);
    const auto report = ov::sync_assets(cache, *source, release, [](std::string_view) {});
    if (!report) throw std::runtime_error(report.error().long_form());
    stopwatch.print(
        fmt::format("{} {} {}", report->checked, report->downloaded, report->shards_fetched));
    return 0;
}

int child_stat(const fs::path& data, std::uint64_t files) {
    std::vector<std::string> paths;
    paths.reserve(files);
    for (std::uint64_t i = 0; i < files; ++i)
        paths.push_back((data / "assets" / asset_path(i)).string());
    const Stopwatch stopwatch;
    std::uint64_t present = 0;
    struct stat info {};
    for (const auto& path : paths)
        if (::stat(path.c_str(), &info) == 0) ++present;
    stopwatch.print(std::to_string(present));
    return 0;
}

// ---- processes ----

// A finished child and what it wrote on standard output.
struct Output : Finished {
    std::string out;
};

// Runs a program to its end; throws when it failed.
Output run_process(const std::vector<std::string>& args, const fs::path& out_file) {
    Output finished{run_to_end(args, out_file), read_bytes(out_file)};
    if (finished.status != 0)
        throw std::runtime_error(args[0] + " " + args[1] + " failed: " + finished.out);
    return finished;
}

// Runs this program in a child mode; the child's first figure is its own time in ms.
Run run_child(const Settings& settings, const std::vector<std::string>& mode_args) {
    std::vector<std::string> args = {self().string()};
    args.insert(args.end(), mode_args.begin(), mode_args.end());
    const auto finished = run_process(args, settings.dir / "child.out");
    std::istringstream figures(finished.out);
    Run run;
    figures >> run.ms >> run.cpu_ms;
    run.peak_kib = finished.peak_kib;
    return run;
}

Run best_of(int runs, const std::function<Run()>& once) {
    Run best{1e300, 1e300, 0};
    for (int i = 0; i < runs; ++i) {
        const Run run = once();
        best.ms = std::min(best.ms, run.ms);
        best.cpu_ms = std::min(best.cpu_ms, run.cpu_ms);
        best.peak_kib = std::max(best.peak_kib, run.peak_kib);
    }
    return best;
}

// nginx with a configuration of its own under folder, serving root on 127.0.0.1:port; every
// path it writes lies under folder, so it runs without privileges. Stopped at destruction.
class Nginx {
public:
    Nginx(const fs::path& folder, const fs::path& root, int port) : m_folder(folder) {
        fs::create_directories(folder / "temp");
        std::string config = fmt::format(
            "daemon on;\n"
            "worker_processes 1;\n"
            "pid {0}/nginx.pid;\n"
            "error_log {0}/error.log;\n"
            "events {{ worker_connections 64; }}\n"
            "http {{\n"
            "  access_log off;\n"
            "  sendfile on;\n"
            "  keepalive_requests 1000000;\n"
            "  keepalive_timeout 120s;\n"
            "  client_body_temp_path {0}/temp/body;\n"
            "  proxy_temp_path {0}/temp/proxy;\n"
            "  fastcgi_temp_path {0}/temp/fastcgi;\n"
            "  uwsgi_temp_path {0}/temp/uwsgi;\n"
            "  scgi_temp_path {0}/temp/scgi;\n"
            "  server {{ listen 127.0.0.1:{1}; root {2}; }}\n"
            "}}\n",
            folder.string(), port, root.string());
        if (::geteuid() == 0) config = "user root;\n" + config;
        write_bytes(folder / "nginx.conf", config);
        run({});
    }
    ~Nginx() {
        try {
            run({"-s", "stop"});
        } catch (const std::exception&) {
        }
    }

private:
    void run(std::vector<std::string> extra) {
        std::vector<std::string> args = nginx_command(m_folder);
        args.insert(args.end(), extra.begin(), extra.end());
        run_process(args, m_folder / "nginx.out");
    }
    fs::path m_folder;
};

// Setup of (a), in a child: the channel's shards, every file in the cache and a matching index.
int child_setup_warm(const fs::path& channel, const fs::path& data, std::uint64_t files,
                     std::uint64_t shards) {
    const auto index = write_channel(channel, files, 16, shards, data / "assets");
    std::string text;
    index.write_json(text);
    write_bytes(data / "assets" / ".index.json", text);
    return 0;
}

// Setup of (b), in a child: the files and shards that nginx serves, and curl's list of them.
int child_setup_cold(const fs::path& www, const fs::path& curl_config, const std::string& url,
                     const fs::path& curl_out, std::uint64_t files, std::uint64_t size,
                     std::uint64_t shards) {
    write_channel(www, files, size, shards, www);
    write_bytes(curl_config, curl_list(url, files, curl_out));
    return 0;
}

void warm_sync(const Settings& settings) {
    const auto root = settings.dir / "warm";
    const auto channel = root / "channel";
    const auto data = root / "data";
    fmt::print("(a) warm sync: {} files in {} shards, every file current\n", settings.files,
               settings.shards);
    run_child(settings, {"setup-warm", channel.string(), data.string(),
                         std::to_string(settings.files), std::to_string(settings.shards)});
    // The first sync caches the shards; from then on every sync is warm.
    run_child(settings, {"sync", channel.string(), channel.string(), data.string()});

    const Run sync = best_of(settings.runs, [&] {
        return run_child(settings, {"sync", channel.string(), channel.string(), data.string()});
    });
    const Run floor = best_of(settings.runs, [&] {
        return run_child(settings, {"stat", data.string(), std::to_string(settings.files)});
    });
    fmt::print("    sync_assets        {:8.1f} ms wall  {:8.1f} ms cpu   peak {:7} KiB\n", sync.ms,
               sync.cpu_ms, sync.peak_kib);
    fmt::print("    stat pass (floor)  {:8.1f} ms wall  {:8.1f} ms cpu   peak {:7} KiB\n", floor.ms,
               floor.cpu_ms, floor.peak_kib);
    fmt::print("    sync / floor: {:.2f}x wall, {:.2f}x cpu (goal: at most 1.3x); {:.2f}x memory\n",
               ratio(sync.ms, floor.ms), ratio(sync.cpu_ms, floor.cpu_ms),
               ratio(sync.peak_kib, floor.peak_kib));
}

void cold_sync(const Settings& settings) {
    const auto root = settings.dir / "cold";
    const auto www = root / "www";
    fmt::print("(b) cold sync over HTTP: {} files of {} bytes from nginx on 127.0.0.1\n",
               settings.http_files, settings.http_size);
    const int port = free_port();
    const std::string url = fmt::format("http://127.0.0.1:{}/", port);
    run_child(settings, {"setup-cold", www.string(), (root / "curl.config").string(), url,
                         (root / "curl").string(), std::to_string(settings.http_files),
                         std::to_string(settings.http_size), std::to_string(settings.shards)});
    const Nginx nginx(root / "nginx", www, port);

    const Run sync = best_of(settings.runs, [&] {
        fs::remove_all(root / "data");
        return run_child(settings, {"sync", url, www.string(), (root / "data").string()});
    });
    const Run curl = best_of(settings.runs, [&] {
        fs::remove_all(root / "curl");
        const auto finished =
            run_process({"curl", "--silent", "--show-error", "--fail", "--create-dirs", "--config",
                         (root / "curl.config").string()},
                        root / "curl.out");
        return Run{finished.ms, finished.cpu_ms, finished.peak_kib};
    });
    const double mib = static_cast<double>(settings.http_files * settings.http_size) / (1 << 20);
    const auto line = [&](std::string_view name, const Run& run) {
        fmt::print(
            "    {:18} {:8.1f} ms wall {:7.1f} MiB/s {:7.0f} files/s  {:8.1f} ms cpu   peak "
            "{:7} KiB\n",
            name, run.ms, mib / run.ms * 1000,
            static_cast<double>(settings.http_files) / run.ms * 1000, run.cpu_ms, run.peak_kib);
    };
    line("sync_assets", sync);
    line("curl, one conn.", curl);
    fmt::print("    sync rate / curl rate: {:.2f}x (goal: at least 0.8x), {:.2f}x memory\n",
               ratio(curl.ms, sync.ms), ratio(sync.peak_kib, curl.peak_kib));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "sync" && args.size() == 4)
            return child_sync(args[1], args[2], args[3]);
        if (!args.empty() && args[0] == "stat" && args.size() == 3)
            return child_stat(args[1], number(args[2]));
        if (!args.empty() && args[0] == "setup-warm" && args.size() == 5)
            return child_setup_warm(args[1], args[2], number(args[3]), number(args[4]));
        if (!args.empty() && args[0] == "setup-cold" && args.size() == 8)
            return child_setup_cold(args[1], args[2], args[3], args[4], number(args[5]),
                                    number(args[6]), number(args[7]));

        Settings settings;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--files")
                settings.files = number(args[i + 1]);
            else if (args[i] == "--shards")
                settings.shards = number(args[i + 1]);
            else if (args[i] == "--http-files")
                settings.http_files = number(args[i + 1]);
            else if (args[i] == "--http-size")
                settings.http_size = number(args[i + 1]);
            else if (args[i] == "--runs")
                settings.runs = static_cast<int>(number(args[i + 1]));
            else if (args[i] == "--dir")
                settings.dir = args[i + 1];
            else
                throw std::runtime_error("unknown option " + args[i]);
        }
        const bool own_dir = settings.dir.empty();
        if (own_dir)
            settings.dir = fs::temp_directory_path() / fmt::format("ov-bench-{}", ::getpid());
        fs::create_directories(settings.dir);
        warm_sync(settings);
        cold_sync(settings);
        if (own_dir) fs::remove_all(settings.dir);
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "asset_sync_bench: {}\n", error.what());
        return 1;
    }
}
