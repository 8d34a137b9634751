#pragma once

#include <array>
#include <memory>
#include <string_view>

namespace ov::platform {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 from the system's cryptography, which uses the CPU's SHA extensions where it has them
// (several times faster than a portable implementation): OpenSSL's libcrypto on Linux, CNG on
// Windows.
Sha256Digest sha256(std::string_view bytes);

// SHA-256 of bytes that arrive piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything given since the start; then it starts again from nothing.
    Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace ov::platform
