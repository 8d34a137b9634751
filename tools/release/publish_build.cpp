#include "publish_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "patch_diff.hpp"
#include "patch_proof.hpp"
#include "tool_files.hpp"
#include "updater/fetch/update_source.hpp"
#include "zstd_frame.hpp"

namespace ov::release_tool {

namespace {

// Writes one file of the build folder and returns its entry: key, digest of the stored bytes,
// size.
Result<Json> write_file_ref(const std::filesystem::path& folder, std::string_view key_prefix,
                            const std::string& name, std::string_view bytes) {
    if (auto written = write_replacing(folder / name, bytes); !written)
        return fail(written.error());
    return Json{{"path", std::string(key_prefix) + name},
                {"sha256", sha256_hex(bytes)},
                {"size", bytes.size()}};
}

}  // namespace

bool is_platform_word(std::string_view word) {
    return !word.empty() && word.find("..") == std::string_view::npos && word != "." &&
           std::ranges::all_of(word, [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
           });
}

std::optional<std::pair<std::string, std::filesystem::path>> platform_assignment(
    std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals + 1 == text.size()) return std::nullopt;
    std::string platform(text.substr(0, equals));
    if (!is_platform_word(platform)) return std::nullopt;
    return std::pair{std::move(platform), std::filesystem::path(text.substr(equals + 1))};
}

std::optional<std::vector<BuildOptions>> builds_per_platform(std::span<const std::string> builds,
                                                             std::span<const std::string> froms,
                                                             int level) {
    std::vector<BuildOptions> result;
    for (const auto& text : builds) {
        auto assigned = platform_assignment(text);
        if (!assigned ||
            std::ranges::find(result, assigned->first, &BuildOptions::platform) != result.end())
            return std::nullopt;
        result.push_back(BuildOptions{.executable = std::move(assigned->second),
                                      .platform = assigned->first,
                                      .previous = {},
                                      .level = level});
    }
    for (const auto& text : froms) {
        auto assigned = platform_assignment(text);
        if (!assigned) return std::nullopt;
        const auto build = std::ranges::find(result, assigned->first, &BuildOptions::platform);
        if (build == result.end()) return std::nullopt;
        build->previous.push_back(std::move(assigned->second));
    }
    return result;
}

Result<Json> publish_build(const BuildOptions& options, const std::filesystem::path& folder,
                           std::string_view key_prefix) {
    const auto build = read_input(options.executable);
    if (!build) return fail(build.error());
    const std::string digest = sha256_hex(*build);
    const auto platform_folder = folder / options.platform;
    const std::string platform_prefix = fmt::format("{}{}/", key_prefix, options.platform);
    std::error_code ec;
    std::filesystem::create_directories(platform_folder, ec);
    if (ec)
        return fail(Error(ec.message()).with_context("create folder " + platform_folder.string()));

    const auto compressed = compress_frame(*build, options.level, /*long_distance=*/true);
    if (!compressed) return fail(compressed.error());
    auto file = write_file_ref(platform_folder, platform_prefix,
                               fmt::format("ov-shell-{}.zst", digest.substr(0, 16)), *compressed);
    if (!file) return fail(file.error());
    // "sha256" and "size" of a build describe the executable itself, not the stored file.
    (*file)["sha256"] = digest;
    (*file)["size"] = build->size();
    fmt::print("build for {}: {} bytes, {} compressed\n", options.platform, build->size(),
               compressed->size());

    Json patches = Json::array();
    std::set<std::string> patched_from = {digest};
    for (const auto& previous : options.previous) {
        const auto old = read_input(previous);
        if (!old) return fail(old.error());
        const std::string from = sha256_hex(*old);
        if (!patched_from.insert(from).second) continue;  // the build itself, or given twice
        const std::string pair =
            fmt::format("patch from {} to {}", previous.string(), options.executable.string());
        const auto patch = make_patch(*old, *build);
        if (!patch) return fail(patch.error().with_context(pair));
        // The release description is written last: a patch that fails here publishes nothing.
        if (auto proven = prove_patch(*old, *build, *patch); !proven)
            return fail(proven.error().with_context(pair));
        auto patch_file = write_file_ref(
            platform_folder, platform_prefix,
            fmt::format("patch-{}-{}.zst", from.substr(0, 16), digest.substr(0, 16)), *patch);
        if (!patch_file) return fail(patch_file.error());
        patches.push_back({{"from", from}, {"file", std::move(*patch_file)}});
        fmt::print("patch from {}: {} bytes\n", previous.string(), patch->size());
    }
    return Json{{"file", std::move(*file)}, {"patches", std::move(patches)}};
}

}  // namespace ov::release_tool
