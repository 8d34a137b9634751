// ov-release shards ASSETS_DIR OUT_DIR [--shards N] [--key-prefix PREFIX]: the manifest shards of
// every file below ASSETS_DIR, written into OUT_DIR; prints the release's "shards" object.
#include <fmt/format.h>

#include "asset_shards.hpp"
#include "commands.hpp"
#include "core/json_text.hpp"
#include "tool_files.hpp"
#include "tool_options.hpp"

namespace ov::release_tool {

int run_shards(std::span<const std::string> args) {
    static constexpr std::string_view OPTIONS[] = {"--shards", "--key-prefix"};
    const auto parsed = parse_tool_arguments(args, OPTIONS);
    if (!parsed || parsed->positional.size() != 2) return usage_error("shards");
    const std::filesystem::path assets = parsed->positional[0];
    const std::filesystem::path out = parsed->positional[1];
    std::optional<std::uint64_t> count;
    if (const auto text = parsed->last("--shards")) {
        count = parse_count(*text, 1, MAX_SHARDS);
        if (!count) return usage_error("shards");
    }

    const auto files = list_assets(assets, out);
    if (!files) return report_failure("shards", files.error());
    const auto shards = write_shards(*files, count.value_or(default_shard_count(files->size())),
                                     out, parsed->last("--key-prefix").value_or(""));
    if (!shards) return report_failure("shards", shards.error());
    fmt::print("{}\n", compact_json(shards_json(*shards)));
    return EXIT_OK;
}

}  // namespace ov::release_tool
