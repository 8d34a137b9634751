// Proof keys of RFC 7636: derived from their random bytes as the RFC's own example, and drawn
// fresh from the system's secure generator.
#include "auth/proof_key.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ov {
namespace {

TEST(ProofKey, Rfc7636AppendixBPair) {
    const std::array<unsigned char, 32> random = {
        116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
        22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
    const ProofKey key = derive_proof_key(random);
    EXPECT_EQ(key.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(key.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(ProofKey, EachNewKeyIsDrawnAfresh) {
    const auto first = new_proof_key();
    const auto second = new_proof_key();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->verifier.size(), 43u);
    EXPECT_NE(first->verifier, second->verifier);
    // An all-zero draw would give this key: the generator filled the bytes.
    EXPECT_NE(first->verifier, derive_proof_key(std::array<unsigned char, 32>{}).verifier);
}

}  // namespace
}  // namespace ov
