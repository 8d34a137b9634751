// ov-release apply OLD PATCH NEW [SIZE]: rebuilds NEW from OLD and a patch file with exactly the
// shell's own decoding and patch reading; SIZE is the size limit the shell takes from the
// release (none when it is not given).
#include <cstdint>
#include <limits>
#include <optional>

#include "commands.hpp"
#include "tool_files.hpp"
#include "tool_options.hpp"
#include "updater/self_update/apply_patch.hpp"

namespace ov::release_tool {

int run_apply(std::span<const std::string> args) {
    if (args.size() != 3 && args.size() != 4) return usage_error("apply");
    constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();
    const auto max_size = args.size() == 4 ? parse_count(args[3], 0, no_limit)
                                           : std::optional<std::uint64_t>(no_limit);
    if (!max_size) return usage_error("apply");
    const auto old = read_input(args[0]);
    const auto stored = read_input(args[1]);
    if (!old || !stored) return report_failure("apply", old ? stored.error() : old.error());
    const auto new_bytes = rebuild_from_patch(*old, *stored, *max_size);
    if (!new_bytes) return report_failure("apply", new_bytes.error());
    if (auto written = write_replacing(args[2], *new_bytes); !written)
        return report_failure("apply", written.error());
    return EXIT_OK;
}

}  // namespace ov::release_tool
