#include "updater/fetch/sha256_hasher.hpp"

#include "updater/fetch/hex.hpp"

namespace ov {

Sha256Hasher::Sha256Hasher() = default;
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(std::string_view bytes) {
    m_sha256.update(bytes);
}

std::string Sha256Hasher::finish_hex() {
    return hex_encode(m_sha256.finish());
}

}  // namespace ov
