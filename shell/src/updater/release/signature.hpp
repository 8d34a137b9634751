#pragma once
// Ed25519 release signatures: the key and signature text forms, strict verification, and the
// signing that ov-release and the tests use. One place, so that the publisher's tool checks
// exactly what the shell accepts.

#include <array>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov {

using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;
// libsodium's secret key form: the 32-byte seed followed by the 32-byte public key.
using SecretKey = std::array<unsigned char, 64>;

// The text without leading and trailing whitespace (Unicode White_Space, in UTF-8).
std::string_view trim_whitespace(std::string_view text);

// Trimmed hex text (either case) → key. Errors: the hex decoder's text, "public key: not 32
// bytes".
Result<PublicKey> decode_public_key(std::string_view text);
// The bytes of a .sig file as text, trimmed, hex decoded. Errors: the hex decoder's text (also
// for bytes that are not UTF-8), "signature: not 64 bytes".
Result<Signature> decode_signature(std::string_view bytes);
// A secret key file: 128 hex digits. Errors: the hex decoder's text, "secret key: not 64
// bytes", "secret key: the public half does not belong to the seed".
Result<SecretKey> decode_secret_key(std::string_view text);

// Refuses 32 bytes that do not encode a point on the curve: "public key: not a valid Ed25519
// point". Points of small order and non-canonical encodings pass here; verification refuses
// them.
Result<void> check_curve_point(const PublicKey& key);
// Strict Ed25519 (RFC 8032) over the exact bytes: S must be canonical, and a small-order R or
// public key is refused.
bool verify_signature(const PublicKey& key, const Signature& signature, std::string_view message);

// What fetch_release checks after both fetches, in its order: the key text (RELEASE_KEY, or a
// .pub file), the .sig bytes, the key as a curve point, the signature over `message`. A
// signature that does not verify is "release.json: BAD SIGNATURE, refusing it".
Result<void> verify_release_signature(std::string_view key_text, std::string_view signature_bytes,
                                      std::string_view message);

// A fresh key pair from the system's secure random source.
SecretKey generate_secret_key();
PublicKey public_half(const SecretKey& key);
Signature sign(const SecretKey& key, std::string_view message);
// The content of a .sig file: 128 lowercase hex digits and a line feed.
std::string signature_text(const Signature& signature);

}  // namespace ov
