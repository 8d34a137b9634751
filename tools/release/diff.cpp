// ov-release diff OLD NEW PATCH: the patch that turns the build OLD into the build NEW.
#include "commands.hpp"
#include "patch_diff.hpp"
#include "tool_files.hpp"

namespace ov::release_tool {

int run_diff(std::span<const std::string> args) {
    if (args.size() != 3) return usage_error("diff");
    const auto old = read_input(args[0]);
    const auto new_bytes = read_input(args[1]);
    if (!old || !new_bytes) return report_failure("diff", old ? new_bytes.error() : old.error());
    const auto patch = make_patch(*old, *new_bytes);
    if (!patch) return report_failure("diff", patch.error());
    if (auto written = write_replacing(args[2], *patch); !written)
        return report_failure("diff", written.error());
    return EXIT_OK;
}

}  // namespace ov::release_tool
