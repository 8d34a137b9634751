// Fetching side by side changes no result: in each world, a sync over HTTP ends exactly as one
// that fetches one file at a time (one connection): the same files and folders, the same index
// at each progress line, the same lines, report and error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "asset_fixture.hpp"
#include "test_http_server.hpp"
#include "test_support.hpp"
#include "updater/assets/asset_sync.hpp"
#include "updater/fetch/transfer_pool.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// How the server answers one path.
struct Answer {
    milliseconds delay{0};
    milliseconds late{0};  // the request reaches the server this much later, as under load
    int status = 200;
    bool wrong_bytes = false;  // the same length, another content
    bool extra_bytes = false;  // more bytes than the manifest says
};

enum class Server { Normal, ClosesEachConnection, OneConnectionAtATime };

struct World {
    const char* name;
    std::map<std::string, Answer> answers;  // by path below the channel
    std::string error_end;                  // how the error ends; empty: no error
    Server server = Server::Normal;
    // Whether other requests are sure to be answered while a slow one is held: not when the
    // slow file is among the last and the one behind it must wait for it.
    bool overlaps_slow_answer = true;
};

constexpr int FILES = 1030;  // progress lines at 500 and 1000

std::string file_path(int i) {
    return "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin";
}
std::string content(int i, int version = 1) {
    return "file " + std::to_string(i) + " version " + std::to_string(version);
}

// The channel of every world: FILES files in three shards, two files that share a part file
// and an empty file.
void fill_channel(test::AssetChannel& channel) {
    std::map<std::string, std::string> shards[3];
    for (int i = 0; i < FILES; ++i)
        shards[i % 3][file_path(i)] = content(i);
    shards[0]["maps/a.jpg"] = "a jpg";
    shards[1]["maps/a.png"] = "a png";
    shards[2]["e/empty.bin"] = "";
    channel.put_shard("a", shards[0]);
    channel.put_shard("b", shards[1]);
    channel.put_shard("c", shards[2]);
    channel.release.assets.prefetch = {""};
}

// A cache in which some files are current, some stale, some missing and some removed.
void fill_cache(const fs::path& data) {
    std::map<std::string, std::string> index;
    for (int i = 0; i < 400; ++i) {
        const bool stale = i >= 300 && i < 350;
        const bool missing = i >= 350;
        const auto text = content(i, stale ? 0 : 1);
        index[file_path(i)] = sha256_hex(text);
        if (!missing) test::write_file(data / "assets" / file_path(i), text);
    }
    for (const char* removed : {"gone/x.bin", "d3/old.bin"}) {
        index[removed] = sha256_hex(removed);
        test::write_file(data / "assets" / removed, removed);
    }
    test::write_index_file(data, index);
}

// Serves the channel folder, answering as the world says, and records how many requests were
// answered at once at most, and whether another request was answered while a slow one was held.
class WorldServer {
public:
    WorldServer(const fs::path& folder, const World& world)
        : m_folder(folder), m_world(world), m_http(make_server(world.server)) {
        for (const auto& [path, how] : world.answers)
            if (is_slow(how)) ++m_slow_paths;
        m_http.routes().Get(R"(/(.*))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                const std::string path = request.matches[1].str();
                                const Answer how = answer_for(path);
                                if (how.late.count() > 0) m_http.stall(how.late);
                                arrive(path, request.remote_port, how);
                                answer(path, how, response);
                                leave(how);
                            });
    }
    std::string url() const { return m_http.url(); }
    int most_in_flight() const {
        std::lock_guard lock(m_mutex);
        return m_most_in_flight;
    }
    bool slow_answer_had_company() const {
        std::lock_guard lock(m_mutex);
        return m_slow_had_company;
    }
    // The requests since the last reset, in the order they arrived, with the client port of
    // each: for a failure, whether the client used one connection or several.
    std::string arrivals() const {
        std::lock_guard lock(m_mutex);
        std::map<int, int> per_port;
        std::string text;
        for (const auto& [path, port] : m_arrivals) {
            ++per_port[port];
            text += "\n  " + path + " from port " + std::to_string(port);
        }
        return fmt::format("{} requests over {} connections:{}", m_arrivals.size(), per_port.size(),
                           text);
    }
    // From now on a slow answer that other requests should overlap waits for one of them first
    // (a fixed delay alone is not enough on a loaded machine).
    void reset_for_side_by_side() {
        std::lock_guard lock(m_mutex);
        m_most_in_flight = 0;
        m_slow_had_company = false;
        m_arrivals.clear();
        m_slow_arrived.clear();
        m_hold_for_company =
            m_world.overlaps_slow_answer && m_world.server != Server::OneConnectionAtATime;
    }

private:
    static bool is_slow(const Answer& how) { return how.delay.count() > 0; }
    static bool is_failure(const Answer& how) {
        return how.status != 200 || how.wrong_bytes || how.extra_bytes;
    }

    void arrive(const std::string& path, int port, const Answer& how) {
        std::lock_guard lock(m_mutex);
        ++m_in_flight;
        m_most_in_flight = std::max(m_most_in_flight, m_in_flight);
        m_arrivals.push_back({path, port});
        if (is_slow(how)) {
            ++m_slow_in_flight;
            m_slow_arrived.insert(path);
        }
        if (m_slow_in_flight > 0 && m_in_flight > 1) m_slow_had_company = true;
    }

    void leave(const Answer& how) {
        std::lock_guard lock(m_mutex);
        --m_in_flight;
        if (is_slow(how)) --m_slow_in_flight;
    }

    // Waits, while the side-by-side sync runs, until `done` or for 10 s at most.
    void hold_until(bool (WorldServer::*done)() const) {
        for (int wait = 0; wait < 1000; ++wait) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_hold_for_company || (this->*done)()) return;
            }
            m_http.stall(milliseconds(10));
        }
    }
    bool had_company() const { return m_slow_had_company; }
    bool every_slow_request_arrived() const { return m_slow_arrived.size() == m_slow_paths; }

    static std::unique_ptr<httplib::Server> make_server(Server kind) {
        auto server = std::make_unique<httplib::Server>();
        // Headers and body leave at once, as from a real server.
        server->set_tcp_nodelay(true);
        if (kind == Server::OneConnectionAtATime) {
            // One worker, and no connection held open for a next request that may not come.
            server->new_task_queue = [] { return new httplib::ThreadPool(1); };
            server->set_keep_alive_max_count(1);
        }
        return server;
    }

    Answer answer_for(const std::string& path) const {
        const auto found = m_world.answers.find(path);
        return found == m_world.answers.end() ? Answer{} : found->second;
    }

    void answer(const std::string& path, const Answer& how, httplib::Response& response) {
        if (is_slow(how)) {
            hold_until(&WorldServer::had_company);
            m_http.stall(how.delay);
        } else if (is_failure(how)) {
            // A failure stops the sync from asking for more: it waits until the slow requests
            // have arrived, or one that reached the server after it would be held alone.
            hold_until(&WorldServer::every_slow_request_arrived);
        }
        if (m_world.server == Server::ClosesEachConnection)
            response.set_header("Connection", "close");
        if (!fs::exists(m_folder / path) || how.status != 200) {
            response.status = how.status == 200 ? 404 : how.status;
            return;
        }
        std::string body = test::read_file(m_folder / path);
        if (how.wrong_bytes) body[0] ^= 1;
        if (how.extra_bytes) body += " and more";
        response.set_content(body, "application/octet-stream");
    }

    fs::path m_folder;
    World m_world;
    test::TestHttpServer m_http;
    std::size_t m_slow_paths = 0;
    mutable std::mutex m_mutex;  // guards what follows
    int m_in_flight = 0;
    int m_most_in_flight = 0;
    int m_slow_in_flight = 0;
    bool m_slow_had_company = false;
    bool m_hold_for_company = false;
    std::vector<std::pair<std::string, int>> m_arrivals;
    std::set<std::string> m_slow_arrived;
};

// Everything a sync leaves that can be seen.
struct Outcome {
    std::map<std::string, std::string> tree;  // path → content, or "<folder>"
    std::vector<std::string> lines;           // each progress line with the index file then
    std::string report;
    std::string error;
};

std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto path = fs::relative(entry.path(), folder).string();
        tree[path] = entry.is_directory() ? "<folder>" : test::read_file(entry.path());
    }
    return tree;
}

// The paths whose entries differ between two trees.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> paths;
    for (const auto& [path, text] : a)
        if (!b.contains(path) || b.at(path) != text) paths.push_back(path);
    for (const auto& [path, text] : b)
        if (!a.contains(path)) paths.push_back(path);
    return paths;
}

Outcome sync_world(test::AssetChannel& channel, const std::string& url, const fs::path& data,
                   const PoolLimits& limits) {
    fill_cache(data);
    Outcome outcome;
    AssetCache cache = open_asset_cache(data);
    const auto source = open_source(url);
    const auto report = sync_assets(
        cache, *source, channel.release,
        [&](std::string_view line) {
            outcome.lines.push_back(std::string(line) + " " +
                                    test::read_file(data / "assets" / ".index.json"));
        },
        limits);
    if (report)
        outcome.report =
            fmt::format("{} {} {} {} {} {}", report->shards_fetched, report->listed,
                        report->checked, report->downloaded, report->bytes, report->removed);
    else
        outcome.error = report.error().long_form();
    outcome.tree = tree_of(data);
    return outcome;
}

Answer slow(int ms, Answer answer = {}) {
    answer.delay = milliseconds(ms);
    return answer;
}

TEST(AssetSyncWorlds, FetchingSideBySideEndsAsFetchingOneAtATime) {
    const std::string status = ": The requested URL returned error: ";
    const std::string wrong = ": wrong sha256 from the server";
    const World worlds[] = {
        {"current, stale, missing and removed files", {}, ""},
        {"a failure in the middle",
         {{file_path(700), {.status = 404}}},
         "f700.bin" + status + "404"},
        // The later files of f700's folder arrive first, the one before them after: the folder
        // that a later one created holds an earlier one's part file when the failure comes.
        {"a failure ahead of its folder's files, which arrive out of order",
         {{file_path(700), slow(300, {.status = 404})}, {file_path(701), slow(150)}},
         "f700.bin" + status + "404"},
        {"a digest mismatch", {{file_path(600), {.wrong_bytes = true}}}, "f600.bin" + wrong},
        {"more bytes than the manifest says",
         {{file_path(800), {.extra_bytes = true}}},
         "f800.bin" + wrong},
        {"a slow file ahead of fast ones", {{file_path(402), slow(300)}}, ""},
        {"a slow failure ahead of fast failures",
         {{file_path(450), slow(300, {.status = 500})},
          {file_path(455), {.wrong_bytes = true}},
          {file_path(460), {.status = 404}}},
         "f450.bin" + status + "500"},
        // Its request reaches the server after those of the failures behind it.
        {"a slow failure that arrives after fast failures",
         {{file_path(450), slow(300, {.late = milliseconds(200), .status = 500})},
          {file_path(451), {.status = 404}},
          {file_path(452), {.wrong_bytes = true}}},
         "f450.bin" + status + "500"},
        {"a slow file ahead of a failure that shares its part file",
         {{"maps/a.jpg", slow(200)}, {"maps/a.png", {.status = 404}}},
         "maps/a.png" + status + "404",
         Server::Normal,
         false},
        {"a slow shard ahead of a failing shard",
         {{"shards/a.json", slow(200)}, {"shards/b.json", {.status = 404}}},
         "shards/b.json" + status + "404"},
        {"a slow failing shard ahead of another failing shard",
         {{"shards/a.json", slow(200, {.status = 503})}, {"shards/c.json", {.status = 404}}},
         "shards/a.json" + status + "503"},
        {"a server that closes each connection",
         {{file_path(402), slow(100)}},
         "",
         Server::ClosesEachConnection},
        {"a server that serves one connection at a time",
         {{file_path(402), slow(100)}},
         "",
         Server::OneConnectionAtATime},
    };
    for (const World& world : worlds) {
        SCOPED_TRACE(world.name);
        test::AssetChannel channel;
        fill_channel(channel);
        WorldServer server(channel.server(), world);
        test::TempDir dir;

        const auto one_at_a_time =
            sync_world(channel, server.url(), dir / "one", PoolLimits{.connections = 1});
        EXPECT_EQ(server.most_in_flight(), 1);
        server.reset_for_side_by_side();
        const auto side_by_side = sync_world(channel, server.url(), dir / "many", PoolLimits{});
        // Behind a slow answer the others go on: requests were answered side by side.
        const bool slow_answer = std::ranges::any_of(
            world.answers, [](const auto& answer) { return answer.second.delay.count() > 0; });
        if (slow_answer && world.overlaps_slow_answer &&
            world.server != Server::OneConnectionAtATime) {
            EXPECT_TRUE(server.slow_answer_had_company()) << server.arrivals();
        }

        EXPECT_EQ(side_by_side.error, one_at_a_time.error);
        EXPECT_EQ(side_by_side.report, one_at_a_time.report);
        EXPECT_EQ(side_by_side.lines, one_at_a_time.lines);
        EXPECT_EQ(differences(side_by_side.tree, one_at_a_time.tree), std::vector<std::string>{});
        for (const auto& [path, text] : side_by_side.tree)
            EXPECT_FALSE(path.ends_with(".part")) << path;
        // The fault the world holds is the error reported.
        EXPECT_TRUE(side_by_side.error.ends_with(world.error_end)) << side_by_side.error;
        EXPECT_EQ(side_by_side.error.empty(), world.error_end.empty()) << side_by_side.error;
    }
}

}  // namespace
}  // namespace ov
