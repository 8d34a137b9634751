#include "auth/proof_key.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>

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
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    EVP_Digest(key.verifier.data(), key.verifier.size(), digest.data(), &digest_length,
               EVP_sha256(), nullptr);
    key.challenge = base64url(std::span(digest.data(), digest_length));
    return key;
}

Result<ProofKey> new_proof_key() {
    if (sodium_init() < 0) return fail("the secure random generator is not available");
    std::array<unsigned char, PROOF_KEY_RANDOM_BYTES> random{};
    randombytes_buf(random.data(), random.size());
    ProofKey key = derive_proof_key(random);
    sodium_memzero(random.data(), random.size());
    return key;
}

}  // namespace ov
