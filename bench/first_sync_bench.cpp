// First-sync benchmark: a new player's cache filled from a distant server. Prints, side by side
// in one run, for a server that answers each request after 25 ms and after 0 ms (ov-devsite
// --latency on 127.0.0.1):
//   sync_assets (files side by side), sync_assets one file at a time, curl one URL at a time,
//   curl --parallel --parallel-max 6, aria2c -j 6, and the floor
//   max(bytes / loopback bandwidth, requests x latency / 6); at 0 ms also the instructions per
//   file that callgrind counts for the sync and for curl --parallel (valgrind);
// then sync_assets over HTTP/2 with TLS from nginx (64 streams) against curl --http2
// --parallel, the peak memory of a sync of one 2 GiB file, and a first sync from a local folder
// against cp, one at a time and six at once.
// One-at-a-time runs at a latency take requests x latency, and aria2c spends some 17 ms of its
// own on each file: those are measured on the first --part-files files and scaled, which the
// output says. Each timed run starts with everything written before it on the disk, so that
// no run pays for what the one before left in the page cache.
//
// Usage: first_sync_bench [--files N] [--size BYTES] [--part-files N]
//                         [--large BYTES] [--dir FOLDER] [--sections abcde]
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_channel.hpp"
#include "bench_support.hpp"
#include "updater/assets/asset_cache.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/sha256_hasher.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

namespace {

using namespace ov::bench;
using Clock = std::chrono::steady_clock;

struct Settings {
    std::uint64_t files = 10'000;
    std::uint64_t size = 16 * 1024;
    std::uint64_t part_files = 1000;
    std::uint64_t large = std::uint64_t{2} << 30;
    fs::path dir;
    std::string sections = "abcde";
};

struct Run {
    double ms = 0;
    long peak_kib = 0;
};

// ---- processes ----

// Runs a program to its end: its wall time and peak resident set.
Run run_process(const std::vector<std::string>& args, const fs::path& out_file) {
    const fs::path err_file = out_file.string() + ".err";
    const Finished finished = run_to_end(args, out_file, err_file);
    if (finished.status != 0)
        throw std::runtime_error(args[0] + " failed: " + read_bytes(out_file) +
                                 read_bytes(err_file));
    return {finished.ms, finished.peak_kib};
}

// A server process stopped at destruction.
class Server {
public:
    Server(const std::vector<std::string>& args, const fs::path& out)
        : m_pid(spawn(args, out, out.string() + ".err")) {}
    ~Server() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    pid_t m_pid;
};

int read_port(const fs::path& port_file) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(port_file);
        int port = 0;
        if (in >> port && port > 0) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the server did not start");
}

// ---- child modes ----

// Writes the channel below root/www: the files and 20 shards.
int child_setup(const fs::path& root, std::uint64_t files, std::uint64_t size) {
    const fs::path www = root / "www";
    write_channel(www, files, size, 20, www);
    return 0;
}

// A sync into data from base; connections 1 fetches one file at a time.
int child_sync(const std::string& base, const fs::path& channel, const fs::path& data,
               std::size_t connections) {
    const auto release = channel_release(channel);
    const auto source = ov::open_source(base);
    if (!source) throw std::runtime_error(source.error().long_form());
    ov::AssetCache cache = ov::open_asset_cache(data);
    const auto report = ov::sync_assets(
        cache, *source, release, [](std::string_view) {},
        ov::PoolLimits{.connections = connections, .streams = 64});
    if (!report) throw std::runtime_error(report.error().long_form());
    fmt::print("{} {}\n", report->downloaded, report->bytes);
    return 0;
}

// Bytes per second through one TCP connection on 127.0.0.1.
int child_loopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    constexpr std::size_t TOTAL = std::size_t{1} << 30;
    std::thread sender([address] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        std::vector<char> buffer(256 << 10, 'x');
        for (std::size_t sent = 0; sent < TOTAL;) {
            const ssize_t n = ::write(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(256 << 10);
    const auto start = Clock::now();
    std::size_t received = 0;
    for (ssize_t n = 0; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        received += static_cast<std::size_t>(n);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
    fmt::print("{}\n", static_cast<double>(received) / seconds);
    return 0;
}

// A channel of one large file of zeros (sparse on disk).
int child_setup_large(const fs::path& www, std::uint64_t size) {
    fs::create_directories(www / "shards");
    { std::ofstream(www / "large.bin"); }
    fs::resize_file(www / "large.bin", size);
    ov::Sha256Hasher hasher;
    const std::string zeros(std::size_t{1} << 20, '\0');
    for (std::uint64_t done = 0; done < size; done += zeros.size())
        hasher.update(
            std::string_view(zeros).substr(0, std::min<std::uint64_t>(zeros.size(), size - done)));
    write_bytes(www / "shards" / "00.json", fmt::format("{{\"files\":[[\"large.bin\",{},\"{}\"]]}}",
                                                        size, hasher.finish_hex()));
    return 0;
}

// Hashes count buffers of size bytes: what hashing costs a file.
int child_hash(std::uint64_t size, std::uint64_t count) {
    const std::string bytes(size, 'x');
    std::string digests;
    for (std::uint64_t i = 0; i < count; ++i) {
        ov::Sha256Hasher hasher;
        hasher.update(bytes);
        digests += hasher.finish_hex();
    }
    return digests.empty() ? 1 : 0;
}

// ---- the parent ----

// Files hashed to count the instructions of one.
constexpr std::uint64_t HASHED_FILES = 1000;

// The channel's URLs for curl (with outputs below out) and aria2c.
void write_url_lists(const fs::path& root, const std::string& url, std::uint64_t files,
                     const std::string& name) {
    std::string aria2;
    for (std::uint64_t i = 0; i < files; ++i)
        aria2 += fmt::format("{}{}\n  out={}\n", url, asset_path(i), asset_path(i));
    write_bytes(root / (name + ".curl"), curl_list(url, files, root / "out"));
    write_bytes(root / (name + ".aria2"), aria2);
}

struct Row {
    std::string name;
    Run run;
    std::string note;
};

void print_rows(const std::vector<Row>& rows, double floor_ms, double mib, double files) {
    for (const auto& row : rows)
        fmt::print(
            "    {:34} {:9.0f} ms {:7.1f} MiB/s {:7.0f} files/s  {:5.2f}x floor  peak {:7} KiB{}\n",
            row.name, row.run.ms, mib / row.run.ms * 1000, files / row.run.ms * 1000,
            ratio(row.run.ms, floor_ms), row.run.peak_kib, row.note);
}

class Bench {
public:
    explicit Bench(Settings settings) : m_settings(std::move(settings)) {}

    void run() {
        const auto& s = m_settings;
        fmt::print("first sync: {} files of {} bytes, 20 shards\n", s.files, s.size);
        run_process({self().string(), "setup", m_settings.dir.string(), std::to_string(s.files),
                     std::to_string(s.size)},
                    m_settings.dir / "setup.out");
        m_bandwidth = std::stod(measure_loopback());
        fmt::print("loopback: {:.0f} MiB/s through one TCP connection\n", m_bandwidth / (1 << 20));
        const auto wanted = [&](char section) {
            return s.sections.find(section) != std::string::npos;
        };
        if (wanted('a')) at_latency(25);
        if (wanted('b')) at_latency(0);
        if (wanted('c')) http2();
        if (wanted('d')) large();
        if (wanted('e')) folder();
    }

private:
    std::string measure_loopback() {
        run_process({self().string(), "loopback"}, m_settings.dir / "loopback.out");
        return read_bytes(m_settings.dir / "loopback.out");
    }

    // A sync into a new folder, its command after `wrapper` (a program that runs it).
    Run sync(const std::string& url, std::size_t connections, const std::string& tag,
             std::vector<std::string> wrapper = {}) {
        const auto data = m_settings.dir / ("data-" + tag);
        fs::remove_all(data);
        settle();
        wrapper.insert(wrapper.end(),
                       {self().string(), "sync", url, (m_settings.dir / "www").string(),
                        data.string(), std::to_string(connections)});
        const Run run = run_process(wrapper, m_settings.dir / "sync.out");
        fs::remove_all(data);
        return run;
    }

    // Writes out what earlier runs left in the page cache (their files, the folders removed
    // after them): the sync flushes the file system at each save of its index, and would
    // otherwise pay for the writes of the tool that ran before it, which never flushes.
    static void settle() { ::sync(); }

    Run tool(const std::vector<std::string>& args) {
        fs::remove_all(m_settings.dir / "out");
        settle();
        const Run run = run_process(args, m_settings.dir / "tool.out");
        fs::remove_all(m_settings.dir / "out");
        return run;
    }

    // Runs a command under callgrind, which writes its counts to the file it is given.
    std::vector<std::string> callgrind() const {
        return {"valgrind", "--tool=callgrind",
                "--callgrind-out-file=" + (m_settings.dir / "callgrind.out").string()};
    }

    // The instructions that callgrind counted in the last run (its "totals:" line).
    double counted_instructions() const {
        const std::string counts = read_bytes(m_settings.dir / "callgrind.out");
        const auto line = counts.find("\ntotals: ");
        if (line == std::string::npos) throw std::runtime_error("callgrind wrote no totals");
        return std::stod(counts.substr(line + 9));
    }

    // Instructions per file of the sync and of curl --parallel: a comparison that a busy machine
    // does not move. Valgrind's processor has no SHA extensions, so the sync's hashing counts
    // at its software cost here (the SHA-256 line below gives that cost per file).
    void instructions_per_file(const std::string& url) {
        if (read_process({"sh", "-c", "command -v valgrind || true"}).empty()) {
            fmt::print("    instructions per file: skipped, valgrind is not installed\n");
            return;
        }
        const auto files = static_cast<double>(m_settings.files);
        sync(url, 6, "callgrind", callgrind());
        const double ours = counted_instructions() / files;
        std::vector<std::string> curl_args = callgrind();
        curl_args.insert(
            curl_args.end(),
            {"curl", "--silent", "--show-error", "--fail", "--create-dirs", "--config",
             (m_settings.dir / "all.curl").string(), "--parallel", "--parallel-max", "6"});
        tool(curl_args);
        const double theirs = counted_instructions() / files;
        std::vector<std::string> hash_args = callgrind();
        hash_args.insert(hash_args.end(), {self().string(), "hash", std::to_string(m_settings.size),
                                           std::to_string(HASHED_FILES)});
        run_process(hash_args, m_settings.dir / "hash.out");
        const double hashing = counted_instructions() / HASHED_FILES;
        fmt::print(
            "    instructions per file (callgrind): sync_assets {:.0f}, curl --parallel {:.0f}: "
            "{:.2f}x\n"
            "    of which the SHA-256 of a file, as callgrind counts it: {:.0f}; the sync "
            "without it: {:.2f}x curl\n",
            ours, theirs, ratio(ours, theirs), hashing, ratio(ours - hashing, theirs));
    }

    Run curl(const std::string& list, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "curl", "--silent", "--show-error", "--fail", "--create-dirs", "--config", list};
        args.insert(args.end(), extra.begin(), extra.end());
        return tool(args);
    }

    Run aria2(const std::string& list) {
        return tool({"aria2c", "--quiet", "--input-file", list, "--dir",
                     (m_settings.dir / "out").string(), "--max-concurrent-downloads=6",
                     "--max-connection-per-server=1", "--split=1", "--file-allocation=none",
                     "--allow-overwrite=true", "--auto-file-renaming=false",
                     "--console-log-level=error"});
    }

    // A one-at-a-time run over the first part of the files, scaled to all of them.
    Row scaled(const std::string& name, std::uint64_t part, const std::function<Run()>& once) {
        Run run = once();
        const double scale = static_cast<double>(m_settings.files) / static_cast<double>(part);
        if (part == m_settings.files) return {name, run, ""};
        run.ms *= scale;
        return {name, run, fmt::format("  (measured on {} files, scaled)", part)};
    }

    void at_latency(int latency) {
        const auto& s = m_settings;
        const auto root = s.dir;
        const auto port_file = root / fmt::format("devsite-{}.port", latency);
        fs::remove(port_file);
        const Server devsite(
            {(self().parent_path() / "ov-devsite").string(), "--channel", (root / "www").string(),
             "--latency", std::to_string(latency), "--port-file", port_file.string()},
            root / "devsite.out");
        const std::string url = fmt::format("http://127.0.0.1:{}/channel/", read_port(port_file));
        const std::uint64_t part = std::min(s.part_files, s.files);
        write_url_lists(root, url, s.files, "all");
        write_url_lists(root, url, part, "part");

        std::vector<Row> rows;
        rows.push_back({"sync_assets, 6 connections", sync(url, 6, "many"), ""});
        rows.push_back({"curl --parallel --parallel-max 6",
                        curl((root / "all.curl").string(), {"--parallel", "--parallel-max", "6"}),
                        ""});
        rows.push_back({"aria2c -j 6", aria2((root / "all.aria2").string()), ""});
        rows.push_back(scaled("curl, one at a time", part,
                              [&] { return curl((root / "part.curl").string()); }));
        if (latency == 0) rows.push_back({"sync_assets, one at a time", sync(url, 1, "one"), ""});
        const double mib = static_cast<double>(s.files * s.size) / (1 << 20);
        const double by_bytes = static_cast<double>(s.files * s.size) / m_bandwidth * 1000;
        const double by_requests = static_cast<double>(s.files) * latency / 6;
        const double floor_ms = std::max(by_bytes, by_requests);
        fmt::print("({}) {} ms per request, HTTP/1.1 from ov-devsite\n", latency == 25 ? 'a' : 'b',
                   latency);
        fmt::print("    floor: max({:.0f} ms of bytes, {:.0f} ms of requests / 6) = {:.0f} ms\n",
                   by_bytes, by_requests, floor_ms);
        print_rows(rows, floor_ms, mib, static_cast<double>(s.files));
        const double sync_ms = rows[0].run.ms;
        fmt::print("    sync / curl --parallel: {:.2f}x time (goal: at most 1.0x)\n",
                   ratio(sync_ms, rows[1].run.ms));
        fmt::print("    sync / aria2c: {:.2f}x time\n", ratio(sync_ms, rows[2].run.ms));
        if (latency > 0)
            fmt::print("    sync / floor: {:.2f}x (goal: at most 1.3x)\n",
                       ratio(sync_ms, floor_ms));
        else
            fmt::print(
                "    sync 6 connections / one at a time: {:.2f}x time (goal: at most 1.0x)\n",
                ratio(sync_ms, rows.back().run.ms));
        if (latency == 0) instructions_per_file(url);
    }

    // nginx over TLS with HTTP/2; the sync trusts the bench's certificate through a private
    // mount of the system bundle (root only), curl through --cacert.
    void http2() {
        const auto& s = m_settings;
        const auto root = s.dir / "h2";
        fs::create_directories(root / "temp");
        fmt::print("(c) HTTP/2 over TLS from nginx on 127.0.0.1, no added latency\n");
        std::string version = read_process({"sh", "-c", "nginx -V 2>&1"});
        if (version.find("http_v2") == std::string::npos) {
            fmt::print("    skipped: this nginx has no HTTP/2 module\n");
            return;
        }
        if (::geteuid() != 0) {
            fmt::print("    skipped: trusting the bench's certificate needs root\n");
            return;
        }
        run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                     (root / "key.pem").string(), "-out", (root / "cert.pem").string()},
                    root / "openssl.out");
        const int port = free_port();
        write_bytes(
            root / "nginx.conf",
            fmt::format(
                "user root;\ndaemon on;\nworker_processes 1;\npid {0}/nginx.pid;\n"
                "error_log {0}/error.log;\nevents {{ worker_connections 256; }}\n"
                "http {{ access_log off; sendfile on; keepalive_requests 1000000;\n"
                "  http2_max_concurrent_streams 128;\n"
                "  client_body_temp_path {0}/temp/b; proxy_temp_path {0}/temp/p;\n"
                "  fastcgi_temp_path {0}/temp/f; uwsgi_temp_path {0}/temp/u;\n"
                "  scgi_temp_path {0}/temp/s;\n"
                "  server {{ listen 127.0.0.1:{1} ssl http2; root {2};\n"
                "    ssl_certificate {0}/cert.pem; ssl_certificate_key {0}/key.pem; }}\n}}\n",
                root.string(), port, (s.dir / "www").string()));
        const std::vector<std::string> nginx = nginx_command(root);
        run_process(nginx, root / "nginx.out");
        const std::string url = fmt::format("https://127.0.0.1:{}/", port);
        write_url_lists(s.dir, url, s.files, "h2");
        const auto trusted_sync = [&](std::size_t connections) {
            const auto data = s.dir / "data-h2";
            fs::remove_all(data);
            settle();
            const std::string command = fmt::format(
                "mount --bind {} /etc/ssl/certs/ca-certificates.crt && exec {} sync {} {} {} {}",
                (root / "cert.pem").string(), self().string(), url, (s.dir / "www").string(),
                data.string(), connections);
            const Run run =
                run_process({"unshare", "--mount", "sh", "-c", command}, root / "sync.out");
            fs::remove_all(data);
            return run;
        };
        std::vector<Row> rows;
        try {
            rows.push_back({"sync_assets, HTTP/2 (64 streams)", trusted_sync(6), ""});
            rows.push_back({"curl --http2 --parallel-max 64",
                            curl((s.dir / "h2.curl").string(),
                                 {"--http2", "--cacert", (root / "cert.pem").string(), "--parallel",
                                  "--parallel-max", "64"}),
                            ""});
            rows.push_back({"curl --http2 --parallel-max 6",
                            curl((s.dir / "h2.curl").string(),
                                 {"--http2", "--cacert", (root / "cert.pem").string(), "--parallel",
                                  "--parallel-max", "6"}),
                            ""});
        } catch (const std::exception& error) {
            fmt::print("    failed: {}\n", error.what());
        }
        std::vector<std::string> stop = nginx;
        stop.insert(stop.end(), {"-s", "stop"});
        run_process(stop, root / "nginx.out");
        if (rows.empty()) return;
        const double floor_ms = static_cast<double>(s.files * s.size) / m_bandwidth * 1000;
        fmt::print("    floor: {:.0f} ms of bytes\n", floor_ms);
        print_rows(rows, floor_ms, static_cast<double>(s.files * s.size) / (1 << 20),
                   static_cast<double>(s.files));
        if (rows.size() > 1)
            fmt::print("    sync / curl --http2 --parallel-max 64: {:.2f}x time\n",
                       ratio(rows[0].run.ms, rows[1].run.ms));
    }

    // The peak memory of a sync of one large file, from nginx over HTTP/1.1.
    void large() {
        const auto& s = m_settings;
        const auto root = s.dir / "large";
        fmt::print("(d) one file of {} MiB over HTTP/1.1 from nginx\n", s.large >> 20);
        run_process(
            {self().string(), "setup-large", (root / "www").string(), std::to_string(s.large)},
            s.dir / "setup.out");
        fs::create_directories(root / "temp");
        const int port = free_port();
        write_bytes(root / "nginx.conf",
                    fmt::format("user root;\ndaemon on;\nworker_processes 1;\npid {0}/nginx.pid;\n"
                                "error_log {0}/error.log;\nevents {{ worker_connections 64; }}\n"
                                "http {{ access_log off; sendfile on;\n"
                                "  client_body_temp_path {0}/temp/b; proxy_temp_path {0}/temp/p;\n"
                                "  fastcgi_temp_path {0}/temp/f; uwsgi_temp_path {0}/temp/u;\n"
                                "  scgi_temp_path {0}/temp/s;\n"
                                "  server {{ listen 127.0.0.1:{1}; root {2}; }}\n}}\n",
                                root.string(), port, (root / "www").string()));
        const std::vector<std::string> nginx = nginx_command(root);
        run_process(nginx, root / "nginx.out");
        const auto data = root / "data";
        settle();
        const Run run =
            run_process({self().string(), "sync", fmt::format("http://127.0.0.1:{}/", port),
                         (root / "www").string(), data.string(), "6"},
                        root / "sync.out");
        std::vector<std::string> stop = nginx;
        stop.insert(stop.end(), {"-s", "stop"});
        run_process(stop, root / "nginx.out");
        fmt::print(
            "    sync_assets {:9.0f} ms  {:7.1f} MiB/s  peak {} KiB ({:.1f} MiB; goal: under 64 "
            "MiB)\n",
            run.ms, static_cast<double>(s.large >> 20) / run.ms * 1000, run.peak_kib,
            static_cast<double>(run.peak_kib) / 1024);
        std::error_code ignored;  // nginx may still be removing its pid file
        fs::remove_all(root, ignored);
    }

    // A first sync from a local folder (files in the page cache) against one cp and six at
    // once: whether reading side by side would help the disk.
    void folder() {
        const auto& s = m_settings;
        const auto www = (s.dir / "www").string();
        const auto out = (s.dir / "out").string();
        fmt::print("(e) first sync from a local folder (in the page cache)\n");
        std::vector<Row> rows;
        rows.push_back({"sync_assets, one file at a time", sync(www, 6, "folder"), ""});
        rows.push_back({"cp -r", tool({"cp", "-r", www, out}), ""});
        rows.push_back(
            {"cp, 6 at once (xargs -P 6)",
             tool({"sh", "-c",
                   fmt::format("mkdir -p {1} && cd {0} && find . -type d | (cd {1} && xargs "
                               "mkdir -p) && find . -type f | xargs -P 6 -n 200 "
                               "cp --parents -t {1}",
                               www, out)}),
             ""});
        const double floor_ms = rows[1].run.ms;
        print_rows(rows, floor_ms, static_cast<double>(s.files * s.size) / (1 << 20),
                   static_cast<double>(s.files));
        fmt::print("    (floor here: cp -r) cp 6 at once / cp -r: {:.2f}x time\n",
                   ratio(rows[2].run.ms, rows[1].run.ms));
    }

    std::string read_process(const std::vector<std::string>& args) {
        run_process(args, m_settings.dir / "read.out");
        return read_bytes(m_settings.dir / "read.out");
    }

    Settings m_settings;
    double m_bandwidth = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "setup" && args.size() == 4)
            return child_setup(args[1], number(args[2]), number(args[3]));
        if (!args.empty() && args[0] == "setup-large" && args.size() == 3)
            return child_setup_large(args[1], number(args[2]));
        if (!args.empty() && args[0] == "sync" && args.size() == 5)
            return child_sync(args[1], args[2], args[3], number(args[4]));
        if (!args.empty() && args[0] == "loopback") return child_loopback();
        if (!args.empty() && args[0] == "hash" && args.size() == 3)
            return child_hash(number(args[1]), number(args[2]));

        Settings settings;
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--files")
                settings.files = number(args[i + 1]);
            else if (args[i] == "--size")
                settings.size = number(args[i + 1]);
            else if (args[i] == "--part-files")
                settings.part_files = number(args[i + 1]);
            else if (args[i] == "--large")
                settings.large = number(args[i + 1]);
            else if (args[i] == "--dir")
                settings.dir = args[i + 1];
            else if (args[i] == "--sections")
                settings.sections = args[i + 1];
            else
                throw std::runtime_error("unknown option " + args[i]);
        }
        const bool own_dir = settings.dir.empty();
        if (own_dir)
            settings.dir = fs::temp_directory_path() / fmt::format("ov-first-sync-{}", ::getpid());
        fs::create_directories(settings.dir);
        Bench(settings).run();
        if (own_dir) fs::remove_all(settings.dir);
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "first_sync_bench: {}\n", error.what());
        return 1;
    }
}
