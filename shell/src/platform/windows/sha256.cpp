#include "platform/sha256.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ov::platform {

namespace {

// The algorithm's provider, opened once for the process; its hashes may be reused after each
// finish. Windows always has SHA-256: a failure here is a broken system.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr,
                                          BCRYPT_HASH_REUSABLE_FLAG) < 0)
            std::abort();
        return opened;
    }();
    return handle;
}

void hash_data(BCRYPT_HASH_HANDLE hash, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), ULONG_MAX));
        ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
        bytes.remove_prefix(chunk);
    }
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    State() {
        if (::BCryptCreateHash(provider(), &hash, nullptr, 0, nullptr, 0,
                               BCRYPT_HASH_REUSABLE_FLAG) < 0)
            std::abort();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { ::BCryptDestroyHash(hash); }
};

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    hash_data(m_state->hash, bytes);
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    ::BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace ov::platform
