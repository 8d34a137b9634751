#include "auth/proof_key.hpp"

#include <sodium.h>

#include <array>

#include "platform/secure_random.hpp"
#include "platform/sha256.hpp"

namespace ov {

namespace {

std::string base64url(std::span<const unsigned char> bytes) {
    constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string text(sodium_base64_encoded_len(bytes.size(), VARIANT), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), VARIANT);
    text.resize(text.find('\0'));
    return text;
}

}  // namespace

ProofKey derive_proof_key(std::span<const unsigned char, PROOF_KEY_RANDOM_BYTES> random) {
    ProofKey key;
    key.verifier = base64url(random);
    key.challenge = base64url(platform::sha256(key.verifier));
    return key;
}

Result<ProofKey> new_proof_key() {
    std::array<unsigned char, PROOF_KEY_RANDOM_BYTES> random{};
    if (auto filled = platform::secure_random(random); !filled) return fail(filled.error());
    ProofKey key = derive_proof_key(random);
    sodium_memzero(random.data(), random.size());
    return key;
}

}  // namespace ov
