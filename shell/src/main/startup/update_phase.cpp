#include "main/startup/update_phase.hpp"

#include <fmt/format.h>

#include <variant>

#include "core/build_info.hpp"
#include "core/utf8_path.hpp"
#include "core/version_code.hpp"
#include "main/log/console_output.hpp"
#include "main/startup/asset_step.hpp"
#include "platform/detached_process.hpp"
#include "platform/executable.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/release/release.hpp"
#include "updater/self_update/app_update.hpp"

namespace ov {

namespace {

// True when this build is below the release's minimum version ("min"); a minimum that is not
// a version (code -1) never is.
bool below_minimum(const Release& release) {
    return release.min && version_code(VERSION) < version_code(*release.min);
}

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// Step 4: the app's own build. True when a new build was installed.
Result<bool> update_own_build(const UpdateSource& source, const Release& release, const Log& log) {
    const auto outcome = update_app(source, release, log.sink());
    if (!outcome) return fail(outcome.error());
    return std::visit(
        Overloaded{[&](const UpToDate&) {
                       log("app: up to date");
                       return false;
                   },
                   [&](const NoBuild&) {
                       log(fmt::format("app: no build for {} in this release", PLATFORM));
                       return false;
                   },
                   [&](const OlderRelease&) {
                       log(fmt::format(
                           "app: release {} is older than this app {}; keeping this build",
                           release.version, VERSION));
                       return false;
                   },
                   [&](const SystemManaged&) {
                       log(
                           fmt::format("app: {} is available; this install is managed by the "
                                       "system and is not updated here",
                                       release.version));
                       return false;
                   },
                   [&](const Installed& installed) {
                       log(fmt::format("app: installed {} ({}, {} bytes)", release.version,
                                       installed.description, installed.bytes_fetched));
                       return true;
                   }},
        *outcome);
}

// Step 5: hands over to the installed build, started from the path resolved before the swap
// with this run's arguments; with --update-only nothing is started. The exit status.
int restart_into_new_build(const Config& config, std::span<const std::string> args,
                           const Log& log) {
    const auto executable = platform::running_executable();
    if (!executable) return start_failed(executable.error().long_form());
    const std::span<const std::string> arguments = args.empty() ? args : args.subspan(1);
    log("restarting into the new build");
    if (config.update_only) return 0;
    if (auto started = platform::start_detached(utf8_of(*executable), arguments); !started)
        return start_failed(started.error().long_form());
    return 0;
}

}  // namespace

UpdatePhaseOutcome run_update_phase(const Config& config, std::span<const std::string> args,
                                    const Log& log) {
    const auto failed = [&log](const Error& error) {
        log("update: " + error.long_form());
        return UpdatePhaseOutcome{};
    };

    auto source = open_source(config.channel);
    if (!source) return failed(source.error());
    auto release = fetch_release(*source, config.track);
    if (!release) return failed(release.error());
    log(fmt::format("release {} (signature ok), this app {}", release->version, VERSION));

    if (auto synced = sync_asset_step(config.data_dir, *source, *release, log.sink()); !synced)
        return failed(synced.error());

    const auto installed = update_own_build(*source, *release, log);
    if (!installed) return failed(installed.error());
    if (*installed) return {.exit_status = restart_into_new_build(config, args, log)};

    UpdatePhaseOutcome outcome;
    outcome.must_update = below_minimum(*release);
    return outcome;
}

}  // namespace ov
