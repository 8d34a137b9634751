#include "main/update_phase.hpp"

namespace ov {

UpdatePhaseOutcome run_update_phase(const Config& /*config*/, std::span<const std::string> /*args*/,
                                    const Log& /*log*/) {
    // The steps (release, assets, self-update) join this sequence as they are built.
    return {};
}

}  // namespace ov
