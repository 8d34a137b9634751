#pragma once

#include <optional>
#include <span>
#include <string>

#include "main/log/log.hpp"
#include "main/startup/config.hpp"

namespace ov {

struct UpdatePhaseOutcome {
    // True only when the phase ran to its end without installing a build and this version is
    // below the release's minimum.
    bool must_update = false;
    // Set when start-up must end here (a new build was installed: restarted or --update-only).
    std::optional<int> exit_status;
};

// Runs the update phase on the calling thread; the first failing step ends it with one
// "update: " line in the error's long form.
UpdatePhaseOutcome run_update_phase(const Config& config, std::span<const std::string> args,
                                    const Log& log);

}  // namespace ov
