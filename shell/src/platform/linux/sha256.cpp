#include "platform/sha256.hpp"

#include <openssl/evp.h>
#include <sodium.h>

namespace ov::platform {

namespace {

// Looked up in libcrypto's providers once: EVP_sha256() is looked up again at every use, which
// costs a sync of small files a share of its time. Null when libcrypto offers no SHA-256.
const EVP_MD* sha256_method() {
    static const EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (sha256_method() != nullptr && EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length,
                                                 sha256_method(), nullptr) == 1)
        return digest;
    // libcrypto without SHA-256 (a restrictive provider configuration): libsodium cannot fail.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return digest;
}

// OpenSSL's context when libcrypto offers SHA-256, and libsodium's otherwise, as sha256 does.
struct Sha256::State {
    struct ContextDeleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> evp;
    crypto_hash_sha256_state sodium{};

    void start() {
        if (!evp && sha256_method() != nullptr) evp.reset(EVP_MD_CTX_new());
        if (evp && EVP_DigestInit_ex(evp.get(), sha256_method(), nullptr) != 1) evp.reset();
        if (!evp) crypto_hash_sha256_init(&sodium);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    m_state->start();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (m_state->evp) {
        EVP_DigestUpdate(m_state->evp.get(), bytes.data(), bytes.size());
        return;
    }
    crypto_hash_sha256_update(&m_state->sodium,
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (m_state->evp)
        EVP_DigestFinal_ex(m_state->evp.get(), digest.data(), &length);
    else
        crypto_hash_sha256_final(&m_state->sodium, digest.data());
    m_state->start();
    return digest;
}

}  // namespace ov::platform
