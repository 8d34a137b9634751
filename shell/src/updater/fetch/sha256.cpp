#include "platform/sha256.hpp"
#include "updater/fetch/hex.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

std::string sha256_hex(std::string_view bytes) {
    return hex_encode(platform::sha256(bytes));
}

}  // namespace ov
