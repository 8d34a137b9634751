// ov-release diff OLD NEW PATCH: the patch that turns the build OLD into the build NEW.
#include "commands.hpp"
#include "patch_diff.hpp"

namespace ov::release_tool {

namespace {

int run_diff(std::span<const std::string> args) {
    if (args.size() != 3) return usage_error(DIFF_COMMAND);
    const auto old = read_input(args[0]);
    const auto new_bytes = read_input(args[1]);
    if (!old || !new_bytes) return failed(old ? new_bytes.error() : old.error());
    const auto patch = make_patch(*old, *new_bytes);
    if (!patch) return failed(patch.error());
    if (auto written = write_output(args[2], *patch); !written) return failed(written.error());
    return EXIT_OK;
}

}  // namespace

constinit const Command DIFF_COMMAND{"diff", "OLD NEW PATCH", run_diff};

}  // namespace ov::release_tool
