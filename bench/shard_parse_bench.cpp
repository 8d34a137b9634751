// Reading a shard of 100 000 entries: parse_shard (fresh buffers each time) and one ShardReader
// reused, against nlohmann-json parsing the same text. Prints the median of several runs of
// each and the ratios.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "updater/release/release.hpp"
#include "updater/release/shard_reader.hpp"

namespace {

std::string make_shard(int entries) {
    std::string text = R"({"files":[)";
    for (int i = 0; i < entries; ++i) {
        if (i > 0) text += ',';
        text += fmt::format(R"(["textures/area{}/tile_{}.png",{},"{}"])", i % 97, i, 1000 + i * 7,
                            std::string(64, static_cast<char>('a' + i % 6)));
    }
    return text + "]}";
}

template <class F>
double median_ms(int runs, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

}  // namespace

int main() {
    constexpr int entries = 100'000;
    constexpr int runs = 9;
    const std::string text = make_shard(entries);
    std::size_t checked = 0;
    const double fresh = median_ms(runs, [&] {
        const auto shard = ov::parse_shard(text);
        checked += shard ? shard->files.size() : 0;
    });
    ov::ShardReader reader;
    const double reused = median_ms(runs, [&] {
        const auto shard = reader.parse(text);
        checked += shard ? shard->files.size() : 0;
    });
    const double peer = median_ms(runs, [&] {
        const auto value = nlohmann::json::parse(text);
        checked += value["files"].size();
    });
    fmt::print("shard of {} entries, {:.1f} MB, median of {} runs\n", entries,
               static_cast<double>(text.size()) / 1e6, runs);
    fmt::print("  parse_shard (fresh buffers):     {:8.2f} ms\n", fresh);
    fmt::print("  ShardReader::parse (reused):     {:8.2f} ms\n", reused);
    fmt::print("  nlohmann::json::parse alone:     {:8.2f} ms\n", peer);
    fmt::print("  nlohmann / parse_shard:          {:8.1f}x\n", peer / fresh);
    fmt::print("  nlohmann / ShardReader::parse:   {:8.1f}x\n", peer / reused);
    return checked == 3u * runs * entries ? 0 : 1;
}
