#pragma once

#include <span>

#include "core/error.hpp"

namespace ov::platform {

// Fills the bytes from the system's cryptographically secure generator (getrandom on Linux;
// ProcessPrng on Windows, or BCryptGenRandom where there is none). An error when it cannot.
Result<void> secure_random(std::span<unsigned char> bytes);

}  // namespace ov::platform
