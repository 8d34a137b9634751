// ov-release diff OLD NEW PATCH: the patch that turns the build OLD into the build NEW.
#include <fmt/format.h>
#include "commands.hpp"

#include "patch_diff.hpp"
#include "patch_proof.hpp"
#include "tool_files.hpp"

namespace ov::release_tool {

int run_diff(std::span<const std::string> args) {
    if (args.size() != 3) return usage_error("diff");
    const auto old = read_input(args[0]);
    const auto new_bytes = read_input(args[1]);
    if (!old || !new_bytes) return report_failure("diff", old ? new_bytes.error() : old.error());
    const auto patch = make_patch(*old, *new_bytes);
    if (!patch) return report_failure("diff", patch.error());
    // Nothing is written unless the shell's own code rebuilds NEW from it.
    if (auto proven = prove_patch(*old, *new_bytes, *patch); !proven)
        return report_failure("diff", proven.error().with_context(
                                          fmt::format("patch from {} to {}", args[0], args[1])));
    if (auto written = write_replacing(args[2], *patch); !written)
        return report_failure("diff", written.error());
    return EXIT_OK;
}

}  // namespace ov::release_tool
