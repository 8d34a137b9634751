/*
 * Brings an executable to the build that a release names for this platform. update_app hashes the
 * current file, settles the cases that need no download, then gets the new bytes from a patch or,
 * failing that, from the full build. On either route the decoded build must match the release's
 * digest before install hands it to install_build.
 */
#include "updater/self_update/app_update.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/build_info.hpp"
#include "core/version_code.hpp"
#include "platform/executable.hpp"
#include "platform/files.hpp"
#include "platform/replaceable.hpp"
#include "updater/self_update/apply_patch.hpp"
#include "updater/self_update/decompress.hpp"
#include "updater/self_update/exe_swap.hpp"

namespace ov {

namespace {

// A build from a download: its bytes and the stored size of the file that produced it.
struct Download {
    std::string build;
    std::uint64_t fetched = 0;
};

// At most the first n characters of a text (UTF-8 sequences are kept whole).
std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t chars = 0; end < text.size(); ++end) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // just before the character after the nth. With n = 10 and a 64-digit digest the loop
        // breaks at end = 10; a text of n characters or fewer comes back whole.
        const bool starts_char = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        if (starts_char && chars++ == n) break;
    }
    return text.substr(0, end);
}

const Patch* first_patch_from(const AppBuild& build, std::string_view digest) {
    const auto patch = std::ranges::find(build.patches, digest, &Patch::from);
    // Points into build.patches, so it is valid only while the release stays alive and unchanged.
    return patch == build.patches.end() ? nullptr : &*patch;
}

// True when the release is older than this build; a version that is not a.b.c never is.
bool older_than_this_build(const Release& release) {
    const std::int64_t ours = version_code(VERSION);
    const std::int64_t theirs = version_code(release.version);
    return ours != -1 && theirs != -1 && theirs < ours;
}

Result<Download> from_patch(const UpdateSource& source, const Patch& patch, std::string_view old,
                            std::uint64_t max_size) {
    auto stored = fetch(source, patch.file.path);
    if (!stored) return fail(stored.error());
    // This digest covers the patch as stored, before decompression; update_app checks the digest
    // of the rebuilt file.
    if (sha256_hex(*stored) != patch.file.sha256) return fail("patch: wrong sha256");
    auto build = rebuild_from_patch(old, *stored, max_size);
    if (!build) return fail(build.error());
    return Download{std::move(*build), stored->size()};
}

Result<Download> from_full_build(const UpdateSource& source, const FileRef& file) {
    const auto stored = fetch(source, file.path);
    if (!stored) return fail(stored.error());
    auto build = decompress(*stored, file.size);
    if (!build) return fail(build.error());
    // Unlike a patch's digest, this one covers the decoded build, so it can be checked only after
    // decompress.
    if (sha256_hex(*build) != file.sha256)
        return fail("app: the new build's sha256 is not the release's; keeping this one");
    return Download{std::move(*build), stored->size()};
}

Result<AppUpdateOutcome> install(const std::filesystem::path& executable, const Download& download,
                                 std::string_view kind) {
    if (auto installed = install_build(executable, download.build); !installed)
        return fail(installed.error());
    // The division rounds down: 1535 bytes are shown as 1 KB, while bytes_fetched keeps the exact
    // count.
    return Installed{fmt::format("{} {} KB", kind, download.fetched / 1024), download.fetched};
}

}  // namespace

void clean_old_build() {
    // Without a path there is nothing to clean, so that error is dropped.
    if (const auto executable = platform::running_executable()) clean_old_build(*executable);
}

Result<AppUpdateOutcome> update_app(const UpdateSource& source, const Release& release,
                                    const LogSink& log) {
    // Tested before the path lookup, so a release without a build for this platform gives NoBuild
    // even when the lookup would fail.
    if (!release.app.contains(std::string(PLATFORM))) return NoBuild{};
    const auto executable = platform::running_executable();
    if (!executable) return fail(executable.error());
    return update_app(source, release, log, *executable);
}

Result<AppUpdateOutcome> update_app(const UpdateSource& source, const Release& release,
                                    const LogSink& log, const std::filesystem::path& executable) {
    const auto found = release.app.find(std::string(PLATFORM));
    if (found == release.app.end()) return NoBuild{};
    const AppBuild& build = found->second;

    const auto current = platform::read_whole_file(executable);
    if (!current) return fail(current.error());
    const std::string digest = sha256_hex(*current);
    // Compared before the versions, so identical bytes count as up to date whatever version the
    // release carries.
    if (digest == build.file.sha256) return UpToDate{};
    if (older_than_this_build(release)) return OlderRelease{};
    // Nothing is downloaded that could not be installed (a system-wide install).
    if (!platform::can_replace_executable(executable)) return SystemManaged{};
    log(fmt::format("app: {} -> {} ({})", first_chars(digest, 10),
                    first_chars(build.file.sha256, 10), release.version));

    if (const Patch* patch = first_patch_from(build, digest)) {
        // The patch was chosen by the digest of these same bytes, so *current is the old file it
        // expects. Only a failed or mismatched rebuild falls through to the full build; an error
        // from install is returned at once.
        const auto patched = from_patch(source, *patch, *current, build.file.size);
        if (!patched)
            log(fmt::format("app: patch failed ({}), taking the full build",
                            patched.error().long_form()));
        else if (sha256_hex(patched->build) == build.file.sha256)
            return install(executable, *patched, "patch");
        // A patched result with another digest falls back to the full build without a line.
    }
    const auto full = from_full_build(source, build.file);
    if (!full) return fail(full.error());
    return install(executable, *full, "full");
}

}  // namespace ov
