// ov-release publish OUT_DIR --key KEYFILE --version VERSION --assets ASSETS_DIR [options]: one
// track's complete, signed release folder, which ov-shell --channel reads as it stands (or a
// plain file server serves). Layout below OUT_DIR, for a track T:
//   native/T/release.json, native/T/release.json.sig   the signed release description
//   native/T/builds/PLATFORM/...                         the build and its patches (--build)
//   assets/T/...                                         the asset files, and their shards in
//                                                        assets/T/.manifest/
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "asset_shards.hpp"
#include "commands.hpp"
#include "core/build_info.hpp"
#include "core/json_text.hpp"
#include "publish_build.hpp"
#include "tool_files.hpp"
#include "tool_options.hpp"
#include "updater/release/signature.hpp"

namespace ov::release_tool {

namespace {

namespace fs = std::filesystem;

struct PublishOptions {
    fs::path out;
    fs::path key_file;
    std::string version;
    fs::path assets;
    std::string track = "stable";
    std::optional<std::string> min;
    std::optional<std::vector<std::string>> prefetch;  // none given: every file
    std::optional<std::uint64_t> shards;
    std::vector<BuildOptions> builds;  // one per platform
};

// Letters, digits and "-": what the shell accepts as a track.
bool is_track(std::string_view track) {
    return !track.empty() && std::ranges::all_of(track, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// The builds to publish: none; one by its path alone (for --platform, or this program's own
// platform), with --from paths; or each as PLATFORM=PATH, with --from PLATFORM=PATH.
std::optional<std::vector<BuildOptions>> read_builds(const ToolArguments& parsed) {
    const auto builds = parsed.all("--build");
    const auto level = parsed.last("--level");
    const auto platform = parsed.last("--platform");
    int level_value = DEFAULT_LEVEL;
    if (level) {
        const auto count = parse_count(*level, 1, MAX_LEVEL);
        if (!count) return std::nullopt;
        level_value = static_cast<int>(*count);
    }
    if (builds.empty()) {
        if (platform || parsed.last("--from") || level) return std::nullopt;
        return std::vector<BuildOptions>{};
    }
    if (builds.size() > 1 || platform_assignment(builds.front())) {
        if (platform) return std::nullopt;
        return builds_per_platform(builds, parsed.all("--from"), level_value);
    }
    BuildOptions build{.executable = builds.front(),
                       .platform = platform.value_or(std::string(PLATFORM)),
                       .previous = {},
                       .level = level_value};
    if (!is_platform_word(build.platform)) return std::nullopt;
    for (const auto& from : parsed.all("--from"))
        build.previous.emplace_back(from);
    return std::vector<BuildOptions>{std::move(build)};
}

std::optional<PublishOptions> read_options(std::span<const std::string> args) {
    static constexpr std::string_view OPTIONS[] = {
        "--key",    "--version", "--assets",   "--track", "--min",  "--prefetch",
        "--shards", "--build",   "--platform", "--from",  "--level"};
    static constexpr std::string_view FLAGS[] = {"--no-prefetch"};
    const auto parsed = parse_tool_arguments(args, OPTIONS, FLAGS);
    if (!parsed || parsed->positional.size() != 1) return std::nullopt;
    const auto key = parsed->last("--key");
    const auto version = parsed->last("--version");
    const auto assets = parsed->last("--assets");
    if (!key || !version || version->empty() || !assets) return std::nullopt;

    PublishOptions options;
    options.out = parsed->positional[0];
    options.key_file = *key;
    options.version = *version;
    options.assets = *assets;
    options.track = parsed->last("--track").value_or(options.track);
    options.min = parsed->last("--min");
    if (!is_track(options.track) || (options.min && options.min->empty())) return std::nullopt;
    if (parsed->has("--no-prefetch")) {
        if (parsed->last("--prefetch")) return std::nullopt;
        options.prefetch.emplace();
    } else if (parsed->last("--prefetch")) {
        options.prefetch = parsed->all("--prefetch");
    }
    if (const auto text = parsed->last("--shards")) {
        options.shards = parse_count(*text, 1, MAX_SHARDS);
        if (!options.shards) return std::nullopt;
    }
    auto builds = read_builds(*parsed);
    if (!builds) return std::nullopt;
    options.builds = std::move(*builds);
    return options;
}

// The track's folders must not exist yet: publishing never overwrites or mixes releases.
Result<void> check_new_track(const PublishOptions& options) {
    for (const auto& folder :
         {options.out / "native" / options.track, options.out / "assets" / options.track}) {
        std::error_code ec;
        if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found)
            return fail(fmt::format(
                "{} already exists; publish into a new folder or remove that track first",
                folder.string()));
    }
    return {};
}

Result<void> copy_asset_files(const std::vector<AssetFile>& files, const fs::path& from,
                              const fs::path& to) {
    for (const auto& file : files) {
        const fs::path target = to / file.path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (!ec) fs::copy_file(from / file.path, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(Error(ec.message()).with_context("copy to " + target.string()));
    }
    return {};
}

// The asset files and their shards below assets/T/; returns the release's "assets" object.
Result<Json> publish_assets(const PublishOptions& options) {
    const auto files = list_assets(options.assets);
    if (!files) return fail(files.error());
    const std::string base = "assets/" + options.track + "/";
    const fs::path folder = options.out / base;
    if (auto copied = copy_asset_files(*files, options.assets, folder); !copied)
        return fail(copied.error());
    const auto shards =
        write_shards(*files, options.shards.value_or(default_shard_count(files->size())),
                     folder / ".manifest", ".manifest/");
    if (!shards) return fail(shards.error());
    fmt::print("assets: {} files in {} shard files below {}\n", files->size(), shards->size(),
               folder.string());
    return Json{{"base", base},
                {"prefetch", options.prefetch.value_or(std::vector<std::string>{""})},
                {"shards", shards_json(*shards)}};
}

// The secret key of the key file (the form of ov-release keygen).
Result<SecretKey> read_secret_key(const fs::path& file) {
    auto text = read_input(file);
    if (!text) return fail(text.error());
    auto key = with_context(decode_secret_key(*text), file.string());
    text->assign(text->size(), '0');
    return key;
}

// release.json and its .sig, written last so that a half-published track has no release.
Result<void> write_signed_release(const PublishOptions& options, const SecretKey& key,
                                  const Json& release) {
    const std::string text = compact_json(release);
    const fs::path folder = options.out / "native" / options.track;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(Error(ec.message()).with_context("create folder " + folder.string()));
    if (auto written = write_replacing(folder / "release.json", text); !written) return written;
    if (auto written =
            write_replacing(folder / "release.json.sig", signature_text(sign(key, text)));
        !written)
        return written;
    fmt::print("release {} of track {}: {}\n", options.version, options.track,
               (folder / "release.json").string());
    return {};
}

Result<void> publish(const PublishOptions& options, const SecretKey& key) {
    if (auto fresh = check_new_track(options); !fresh) return fresh;
    Json release = {{"version", options.version}};
    if (options.min) release["min"] = *options.min;
    auto assets = publish_assets(options);
    if (!assets) return fail(assets.error());
    release["assets"] = std::move(*assets);
    const std::string key_prefix = "native/" + options.track + "/builds/";
    for (const auto& build_options : options.builds) {
        auto build = publish_build(build_options, options.out / key_prefix, key_prefix);
        if (!build) return fail(build.error());
        release["app"][build_options.platform] = std::move(*build);
    }
    return write_signed_release(options, key, release);
}

}  // namespace

int run_publish(std::span<const std::string> args) {
    const auto options = read_options(args);
    if (!options) return usage_error("publish");
    // A wrong key file is found before anything is written.
    auto key = read_secret_key(options->key_file);
    if (!key) return report_failure("publish", key.error());
    const auto published = publish(*options, *key);
    key->fill(0);
    if (!published) return report_failure("publish", published.error());
    return EXIT_OK;
}

}  // namespace ov::release_tool
