#include <openssl/evp.h>
#include <sodium.h>

#include <array>

#include "updater/fetch/hex.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // OpenSSL uses the CPU's SHA extensions (several times faster than libsodium here).
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1)
        return hex_encode(std::span(digest.data(), length));
    // libcrypto without SHA-256 (a restrictive provider configuration): libsodium cannot fail.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return hex_encode(std::span(digest.data(), crypto_hash_sha256_BYTES));
}

}  // namespace ov
