#include "updater/fetch/hex.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>

namespace ov {

namespace {
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

std::string hex_encode(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return {};  // libsodium takes no null pointers
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();  // the terminating NUL
    return text;
}

std::string hex_encode(std::string_view bytes) {
    return hex_encode(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Result<std::vector<unsigned char>> hex_decode(std::string_view text) {
    if (const auto bad = std::ranges::find_if_not(text, is_hex_digit); bad != text.end())
        return fail(fmt::format("invalid hex character at offset {}", bad - text.begin()));
    if (text.size() % 2 != 0) return fail("odd number of hex digits");
    if (text.empty()) return std::vector<unsigned char>{};  // libsodium takes no null pointers
    std::vector<unsigned char> bytes(text.size() / 2);
    std::size_t length = 0;
    if (sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != bytes.size())
        return fail("invalid hex text");
    return bytes;
}

}  // namespace ov
