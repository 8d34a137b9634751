#pragma once

#include <string>
#include <string_view>

#include "platform/sha256.hpp"

namespace ov {

// SHA-256 of bytes that arrive piece by piece: the same digest as sha256_hex of them all.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

    void update(std::string_view bytes);
    // 64 lowercase hex digits; the hasher then starts again from nothing.
    std::string finish_hex();

private:
    platform::Sha256 m_sha256;
};

}  // namespace ov
