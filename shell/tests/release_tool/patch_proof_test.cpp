/*
 * Holds prove_patch() to its answer for one right patch and three wrong inputs. make_patch() makes
 * the patches from short texts, so no real build is needed.
 */
#include "patch_proof.hpp"

#include <gtest/gtest.h>

#include "patch_diff.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov::release_tool {
namespace {

TEST(PatchProof, OnlyAPatchThatRebuildsTheNewBuildPasses) {
    const std::string old = "the old build, with some bytes " + std::string(500, 'o');
    // 31 characters of text and 600 times 'n' make 631 bytes, the limit that the longer build's
    // error names; change this text and that message together.
    const std::string new_bytes = "the new build, with more bytes " + std::string(600, 'n');
    const std::string other = "another build " + std::string(300, 'x');
    const struct {
        const char* name;
        std::string patch;
        std::string error;  // empty: proven
    } cases[] = {
        {"the patch to the new build", make_patch(old, new_bytes).value(), ""},
        {"a patch to another build", make_patch(old, other).value(),
         "the patch rebuilds another file (sha256 " + sha256_hex(other) + ", the new build's " +
             sha256_hex(new_bytes) + ")"},
        {"a patch to a longer build", make_patch(old, new_bytes + "!").value(),
         "the patch does not apply: the patched file is larger than 631 bytes"},
        {"not a patch file", "plain text",
         "the patch does not apply: zstd: Unknown frame descriptor"},
    };
    for (const auto& c : cases) {
        const auto proven = prove_patch(old, new_bytes, c.patch);
        // Success is turned into an empty text, so one comparison covers both outcomes.
        EXPECT_EQ(proven ? "" : proven.error().long_form(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace ov::release_tool
