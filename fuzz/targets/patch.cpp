// Patch application (old bytes + decompressed patch records -> new bytes), through apply_patch
// with the release's signed size of the new build. Input: OLD <separator> PATCH.
//
// Properties: a reader written straight from the record layout (apply_patch.hpp) is the
// reference: the same result or the same error for every input; the result is never longer than
// the patch.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "reference_patch.hpp"
#include "updater/self_update/apply_patch.hpp"

namespace {

constexpr std::uint64_t SIGNED_SIZE = std::uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = ov::fuzz::split_parts(ov::fuzz::as_text(data, size), 2);
    const auto ours = ov::apply_patch(parts[0], parts[1], SIGNED_SIZE);
    const auto expected = ov::fuzz::reference_apply_patch(parts[0], parts[1]);
    OV_FUZZ_CHECK(ours.has_value() == expected.has_value());
    if (ours) {
        OV_FUZZ_CHECK(*ours == *expected);
        OV_FUZZ_CHECK(ours->size() <= parts[1].size());
    } else {
        OV_FUZZ_CHECK(ours.error() == expected.error());
    }
    return 0;
}
