#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"

namespace ov {

// The outcome of update_app.
struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct NoBuild {  // the release has no build for this platform
    friend bool operator==(const NoBuild&, const NoBuild&) = default;
};
struct OlderRelease {  // the release's version is below this build's: its build is not installed
    friend bool operator==(const OlderRelease&, const OlderRelease&) = default;
};
struct SystemManaged {  // another build is available, but this one's folder is not ours to write
    friend bool operator==(const SystemManaged&, const SystemManaged&) = default;
};
struct Installed {
    std::string description;          // "patch {} KB" or "full {} KB"
    std::uint64_t bytes_fetched = 0;  // the stored size of the patch or full build file used
    friend bool operator==(const Installed&, const Installed&) = default;
};
using AppUpdateOutcome = std::variant<UpToDate, NoBuild, OlderRelease, SystemManaged, Installed>;

// Deletes the old file left beside the running executable by an earlier update. Never fails.
// Start-up calls it first thing, which also resolves the running executable's path before any
// swap.
void clean_old_build();

// Replaces the running executable when the release names another build for this platform:
// from the first patch whose "from" is the running build's digest, else (or when the patch
// fails) from the full build. A release whose version is below this build's VERSION (both
// versions in the a.b.c form) never replaces it, so that a replayed older release cannot roll
// the app back. The decoded build, and a patch's output, may not pass the build's "size". Nothing
// is fetched when this process may not replace the executable (SystemManaged). Logs "app: {} -> {}
// ({})" before fetching, and "app: patch failed ({}), taking the full build" when the patch attempt
// fails.
Result<AppUpdateOutcome> update_app(const UpdateSource& source, const Release& release,
                                    const LogSink& log);

// The same for the executable at the given path.
Result<AppUpdateOutcome> update_app(const UpdateSource& source, const Release& release,
                                    const LogSink& log, const std::filesystem::path& executable);

}  // namespace ov
