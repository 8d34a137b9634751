#include "main/update_phase.hpp"

#include <fmt/format.h>

#include "core/build_info.hpp"
#include "main/version_code.hpp"
#include "updater/release.hpp"
#include "updater/update_source.hpp"

namespace ov {

namespace {

// True when this build is below the release's minimum version ("min"); a minimum that is not
// a version (code -1) never is.
bool below_minimum(const Release& release) {
    return release.min && version_code(VERSION) < version_code(*release.min);
}

}  // namespace

UpdatePhaseOutcome run_update_phase(const Config& config, std::span<const std::string> /*args*/,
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

    // The asset cache and then the app self-update join here.

    UpdatePhaseOutcome outcome;
    outcome.must_update = below_minimum(*release);
    return outcome;
}

}  // namespace ov
