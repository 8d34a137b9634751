#include "updater/release/signature.hpp"

#include <sodium.h>

#include <algorithm>

#include "updater/fetch/hex.hpp"

namespace ov {

namespace {

void init_sodium() {
    // Thread-safe and idempotent; it picks the fastest implementations and seeds nothing that
    // verification needs, so a failure (never seen) leaves the portable code in use.
    static const int ready = sodium_init();
    (void)ready;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The UTF-8 encodings of the Unicode White_Space characters beyond ASCII.
constexpr std::string_view wide_spaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

// The length of the whitespace character at the start (or the end) of the text; 0 if none.
std::size_t space_at(std::string_view text, bool at_end) {
    if (text.empty()) return 0;
    const char edge = at_end ? text.back() : text.front();
    if (edge == ' ' || (edge >= '\t' && edge <= '\r')) return 1;
    for (const std::string_view space : wide_spaces)
        if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
    return 0;
}

template <std::size_t N>
Result<std::array<unsigned char, N>> decode_exactly(std::string_view text,
                                                    std::string_view too_short_or_long) {
    auto bytes = hex_decode(trim_whitespace(text));
    if (!bytes) return fail(std::move(bytes).error());
    if (bytes->size() != N) return fail(std::string(too_short_or_long));
    std::array<unsigned char, N> out{};
    std::ranges::copy(*bytes, out.begin());
    return out;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    while (const std::size_t n = space_at(text, false))
        text.remove_prefix(n);
    while (const std::size_t n = space_at(text, true))
        text.remove_suffix(n);
    return text;
}

Result<PublicKey> decode_public_key(std::string_view text) {
    return decode_exactly<32>(text, "public key: not 32 bytes");
}

Result<Signature> decode_signature(std::string_view bytes) {
    // Bytes that are not UTF-8 are never whitespace or hex digits, so they fail the decoding
    // just as their replacement character would.
    return decode_exactly<64>(bytes, "signature: not 64 bytes");
}

Result<SecretKey> decode_secret_key(std::string_view text) {
    auto key = decode_exactly<64>(text, "secret key: not 64 bytes");
    if (!key) return key;
    init_sodium();
    PublicKey derived{};
    SecretKey expected{};
    crypto_sign_seed_keypair(derived.data(), expected.data(), key->data());
    const bool same = sodium_memcmp(expected.data(), key->data(), expected.size()) == 0;
    sodium_memzero(expected.data(), expected.size());
    if (!same) return fail("secret key: the public half does not belong to the seed");
    return key;
}

Result<void> check_curve_point(const PublicKey& key) {
    init_sodium();
    // crypto_core_ed25519_add refuses exactly the encodings that are not points on the curve.
    unsigned char sum[crypto_core_ed25519_BYTES];
    if (crypto_core_ed25519_add(sum, key.data(), key.data()) != 0)
        return fail("public key: not a valid Ed25519 point");
    return {};
}

bool verify_signature(const PublicKey& key, const Signature& signature, std::string_view message) {
    init_sodium();
    // libsodium's verification is the strict one: S below the group order, R and the key not
    // of small order, the key canonical, and the equation checked without the cofactor.
    return crypto_sign_verify_detached(signature.data(), bytes_of(message), message.size(),
                                       key.data()) == 0;
}

Result<void> verify_release_signature(std::string_view key_text, std::string_view signature_bytes,
                                      std::string_view message) {
    auto key = decode_public_key(key_text);
    if (!key) return fail(std::move(key).error());
    auto signature = decode_signature(signature_bytes);
    if (!signature) return fail(std::move(signature).error());
    if (auto point = check_curve_point(*key); !point) return point;
    if (!verify_signature(*key, *signature, message))
        return fail("release.json: BAD SIGNATURE, refusing it");
    return {};
}

SecretKey generate_secret_key() {
    init_sodium();
    PublicKey key{};
    SecretKey secret{};
    crypto_sign_keypair(key.data(), secret.data());
    return secret;
}

PublicKey public_half(const SecretKey& key) {
    PublicKey half{};
    std::copy(key.begin() + 32, key.end(), half.begin());
    return half;
}

Signature sign(const SecretKey& key, std::string_view message) {
    init_sodium();
    Signature signature{};
    crypto_sign_detached(signature.data(), nullptr, bytes_of(message), message.size(), key.data());
    return signature;
}

std::string signature_text(const Signature& signature) {
    return hex_encode(std::span(signature)) + "\n";
}

}  // namespace ov
