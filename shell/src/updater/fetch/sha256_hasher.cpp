#include "updater/fetch/sha256_hasher.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>

#include "updater/fetch/hex.hpp"

namespace ov {

// OpenSSL's context when libcrypto offers SHA-256 (it uses the CPU's SHA extensions), and
// libsodium's otherwise, as sha256_hex does.
struct Sha256Hasher::State {
    struct ContextDeleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> evp;
    crypto_hash_sha256_state sodium{};

    void start() {
        if (!evp) evp.reset(EVP_MD_CTX_new());
        if (evp && EVP_DigestInit_ex(evp.get(), EVP_sha256(), nullptr) != 1) evp.reset();
        if (!evp) crypto_hash_sha256_init(&sodium);
    }
};

Sha256Hasher::Sha256Hasher() : m_state(std::make_unique<State>()) {
    m_state->start();
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(std::string_view bytes) {
    if (m_state->evp) {
        EVP_DigestUpdate(m_state->evp.get(), bytes.data(), bytes.size());
        return;
    }
    crypto_hash_sha256_update(&m_state->sodium,
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Sha256Hasher::finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = crypto_hash_sha256_BYTES;
    if (m_state->evp)
        EVP_DigestFinal_ex(m_state->evp.get(), digest.data(), &length);
    else
        crypto_hash_sha256_final(&m_state->sodium, digest.data());
    m_state->start();
    return hex_encode(std::span(digest.data(), length));
}

}  // namespace ov
