#include "patch_proof.hpp"

#include <fmt/format.h>

#include "updater/fetch/update_source.hpp"
#include "updater/self_update/apply_patch.hpp"

namespace ov::release_tool {

Result<void> prove_patch(std::string_view old, std::string_view new_bytes, std::string_view patch) {
    const auto rebuilt = rebuild_from_patch(old, patch, new_bytes.size());
    if (!rebuilt) return fail(rebuilt.error().with_context("the patch does not apply"));
    const std::string got = sha256_hex(*rebuilt);
    const std::string expected = sha256_hex(new_bytes);
    if (got != expected)
        return fail(fmt::format("the patch rebuilds another file (sha256 {}, the new build's {})",
                                got, expected));
    return {};
}

}  // namespace ov::release_tool
