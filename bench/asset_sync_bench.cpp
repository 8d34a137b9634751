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
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/assets/asset_cache.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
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

std::string asset_path(std::uint64_t i) {
    return fmt::format("d{:03}/f{:06}.bin", i / 1000, i);
}

std::string asset_content(std::uint64_t i, std::uint64_t size) {
    std::string content = fmt::format("{:016}", i);
    while (content.size() < size)
        content += content;
    content.resize(size);
    return content;
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes the files' shards into channel/shards and returns the index of all files.
ov::AssetIndex write_channel(const fs::path& channel, std::uint64_t files, std::uint64_t size,
                             std::uint64_t shards, const fs::path& files_folder) {
    std::vector<std::string> shard_text(shards, "{\"files\":[");
    ov::AssetIndex index;
    for (std::uint64_t i = 0; i < files; ++i) {
        const auto path = asset_path(i);
        const auto content = asset_content(i, size);
        const auto digest = ov::sha256_hex(content);
        if (!files_folder.empty()) write_bytes(files_folder / path, content);
        auto& text = shard_text[i % shards];
        if (!text.ends_with('[')) text += ',';
        text += fmt::format("[\"{}\",{},\"{}\"]", path, size, digest);
        index.set(path, digest);
    }
    for (std::uint64_t s = 0; s < shards; ++s)
        write_bytes(channel / "shards" / fmt::format("{:02}.json", s), shard_text[s] + "]}");
    return index;
}

// The release naming every shard of channel/shards, with every file prefetched.
ov::Release channel_release(const fs::path& channel) {
    ov::Release release;
    release.version = "bench";
    release.assets.prefetch = {""};
    for (const auto& entry : fs::directory_iterator(channel / "shards"))
        release.assets.shards[entry.path().stem().string()] = {
            "shards/" + entry.path().filename().string(), ov::sha256_hex(read_bytes(entry.path()))};
    return release;
}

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

struct Finished {
    std::string out;
    int status = 0;
    long peak_kib = 0;
    double ms = 0;
    double cpu_ms = 0;
};

Finished run_process(const std::vector<std::string>& args, const fs::path& out_file) {
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    Finished finished;
    finished.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    finished.peak_kib = usage.ru_maxrss;
    const auto ms_of = [](timeval t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    finished.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
    finished.out = read_bytes(out_file);
    if (finished.status != 0)
        throw std::runtime_error(args[0] + " " + args[1] + " failed: " + finished.out);
    return finished;
}

// Runs this program in a child mode; the child's first figure is its own time in ms.
Run run_child(const Settings& settings, const std::vector<std::string>& mode_args) {
    std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string()};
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

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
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
        std::vector<std::string> args = {"nginx",
                                         "-p",
                                         m_folder.string(),
                                         "-e",
                                         (m_folder / "error.log").string(),
                                         "-c",
                                         (m_folder / "nginx.conf").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        run_process(args, m_folder / "nginx.out");
    }
    fs::path m_folder;
};

double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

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
    std::string config;
    for (std::uint64_t i = 0; i < files; ++i)
        config += fmt::format("url = \"{}{}\"\noutput = \"{}\"\n", url, asset_path(i),
                              (curl_out / asset_path(i)).string());
    write_bytes(curl_config, config);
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

std::uint64_t number(const std::string& text) {
    return std::stoull(text);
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
