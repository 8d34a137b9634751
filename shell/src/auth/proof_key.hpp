#pragma once

#include <span>
#include <string>

#include "core/error.hpp"

namespace ov {

// A proof key of RFC 7636 with the S256 method.
struct ProofKey {
    std::string verifier;   // the 32 random bytes in base64url without padding: 43 characters
    std::string challenge;  // SHA-256 of the verifier's characters, in the same form
};

inline constexpr std::size_t PROOF_KEY_RANDOM_BYTES = 32;

ProofKey derive_proof_key(std::span<const unsigned char, PROOF_KEY_RANDOM_BYTES> random);

// A proof key from the system's secure random generator.
Result<ProofKey> new_proof_key();

}  // namespace ov
