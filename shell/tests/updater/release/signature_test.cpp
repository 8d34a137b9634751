/*
 * Checks the Ed25519 layer under release signing: decoding keys and signatures from hex text,
 * signing, and strict verification. Known answers come from RFC 8032 and the Wycheproof file;
 * other cases are derived from those vectors by cutting, padding or altering them. verify_text()
 * turns a verification into "ok" or the error text. Text that does not decode gets an error of its
 * own, while a well-formed signature that fails the check gets the single message in
 * bad_signature.
 */
#include "updater/release/signature.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "updater/fetch/hex.hpp"

namespace ov {
namespace {

// For test data known to be valid hex, as value() is not checked. The string is built from the
// byte range, so zero bytes in a message do not end it early.
std::string unhex(std::string_view text) {
    const auto bytes = hex_decode(text).value();
    return {bytes.begin(), bytes.end()};
}

// The size is deduced, so the same helper serves 32-byte keys and points and 64-byte secret keys
// and signatures.
template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes) {
    return hex_encode(std::span(bytes));
}

std::string verify_text(std::string_view key, std::string_view signature,
                        std::string_view message) {
    const auto verified = verify_release_signature(key, signature, message);
    return verified ? "ok" : verified.error().long_form();
}

const std::string bad_signature = "release.json: BAD SIGNATURE, refusing it";

// All four fields are hex text. Seed and key are 32 bytes each; joined in that order they form the
// 64-byte secret key that decode_secret_key expects.
struct Vector {
    std::string seed;
    std::string key;
    std::string message;  // hex
    std::string signature;
};

// RFC 8032, section 7.1 (TEST 1024 is read from the Wycheproof file, which carries it).
const Vector rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
     "c6594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431"
     "e0303dca179c138ac17ad9bef1177331a704"},
};

// Parses the file anew and returns it by value, so callers keep the document in a local for as
// long as their loops hold references into it.
nlohmann::json wycheproof() {
    return nlohmann::json::parse(
        test::read_file(OV_SOURCE_DIR "/shell/tests/data/wycheproof/ed25519_test.json"));
}

TEST(Signature, Rfc8032VectorsSignAndVerify) {
    std::vector<Vector> vectors(std::begin(rfc8032), std::end(rfc8032));
    // TEST 1024: its message and signature from the Wycheproof file.
    const auto vectors_file = wycheproof();
    // The seed is written out here and the other three fields are taken from the file. If they did
    // not belong together, decode_secret_key would refuse the pair below.
    for (const auto& group : vectors_file["testGroups"])
        for (const auto& test : group["tests"])
            if (test["comment"].get<std::string>().ends_with("Test 1024"))
                vectors.push_back(
                    {"f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
                     group["publicKey"]["pk"], test["msg"], test["sig"]});
    // Four vectors from the table and one from the file: this fails if the file has no such test
    // or more than one.
    ASSERT_EQ(vectors.size(), 5u);
    for (const auto& v : vectors) {
        const auto secret = decode_secret_key(v.seed + v.key);
        ASSERT_TRUE(secret) << v.key;
        EXPECT_EQ(hex(public_half(*secret)), v.key);
        // Ed25519 signing uses no random input, so the signature can be compared with the
        // published one byte for byte.
        EXPECT_EQ(hex(sign(*secret, unhex(v.message))), v.signature);
        EXPECT_EQ(verify_text(v.key, v.signature, unhex(v.message)), "ok") << v.key;
        EXPECT_EQ(verify_text(v.key, v.signature, unhex(v.message) + "x"), bad_signature);
    }
}

TEST(Signature, WycheproofVectorsAreAcceptedExactlyWhenValid) {
    int checked = 0;
    const auto vectors_file = wycheproof();
    for (const auto& group : vectors_file["testGroups"]) {
        const std::string key = group["publicKey"]["pk"];
        for (const auto& test : group["tests"]) {
            // Any result other than "valid" has to be refused. Which error is given is left open,
            // since some inputs may fail in decoding and others in the check itself.
            const bool valid = test["result"] == "valid";
            const auto verified = verify_release_signature(key, test["sig"].get<std::string>(),
                                                           unhex(test["msg"].get<std::string>()));
            EXPECT_EQ(verified.has_value(), valid)
                << "tcId " << test["tcId"] << ": " << test["comment"];
            ++checked;
        }
    }
    // Guards against a file that is cut short or replaced, where fewer vectors would run and the
    // test would still pass.
    EXPECT_EQ(checked, 151);
}

TEST(Signature, AcceptsTheTextFormsOfASignatureAndNothingElse) {
    const Vector& v = rfc8032[2];
    const std::string message = unhex(v.message);
    std::string upper = v.signature;
    std::ranges::transform(upper, upper.begin(), [](char c) { return std::toupper(c); });
    // Whitespace is dropped at both ends but not inside: the newline between the halves is
    // reported at offset 64. That text has 129 characters, so a bad character is reported in
    // preference to an odd length. In "0x" the zero is a legal digit, which puts the error at
    // offset 1. Bytes that are not UTF-8 are not trimmed away and fail as hex.
    const std::pair<std::string, std::string> cases[] = {
        {v.signature, "ok"},
        {v.signature + "\n", "ok"},
        {upper, "ok"},
        {" \t" + v.signature + "\r\n\n", "ok"},
        {"\xc2\xa0" + v.signature + "\xe3\x80\x80", "ok"},  // Unicode spaces
        {v.signature.substr(0, 126), "signature: not 64 bytes"},
        {v.signature.substr(0, 127), "odd number of hex digits"},
        {v.signature + "00", "signature: not 64 bytes"},
        {"", "signature: not 64 bytes"},
        {v.signature.substr(0, 64) + "\n" + v.signature.substr(64),
         "invalid hex character at offset 64"},
        {v.signature.substr(0, 126) + "\xff\xfe", "invalid hex character at offset 126"},
        {"0x" + v.signature.substr(2), "invalid hex character at offset 1"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(verify_text(v.key, text, message), expected) << text;
}

TEST(Signature, AnyChangeToTheSignedBytesIsABadSignature) {
    const Vector& v = rfc8032[3];
    const std::string message = unhex(v.message);
    // The message is 64 bytes long, so bytes 0, 32 and 63 are changed, one per round.
    for (std::size_t i : {std::size_t{0}, message.size() / 2, message.size() - 1}) {
        std::string changed = message;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_EQ(verify_text(v.key, v.signature, changed), bad_signature) << i;
    }
    // Unlike the key and signature texts, the message is not trimmed: a newline added to the file
    // breaks its signature.
    EXPECT_EQ(verify_text(v.key, v.signature, message + "\n"), bad_signature);
    std::string signature = v.signature;
    // Swaps one hex digit for another, here '3' for '0', so the text still decodes and the failure
    // comes from the check and not from the decoder.
    signature[10] = signature[10] == '0' ? '1' : '0';
    EXPECT_EQ(verify_text(v.key, signature, message), bad_signature);
}

TEST(Signature, KeyTextIsDecodedBeforeTheSignature) {
    const Vector& v = rfc8032[0];
    const std::pair<std::string, std::string> cases[] = {
        {v.key + "\n", "ok"},
        {"  " + v.key, "ok"},
        {v.key.substr(0, 62), "public key: not 32 bytes"},
        {v.key.substr(0, 63), "odd number of hex digits"},
        {v.key + "g0", "invalid hex character at offset 64"},
        // y = 2 is on no point of the curve.
        {"02" + std::string(62, '0'), "public key: not a valid Ed25519 point"},
    };
    // The key that is no curve point is left out of the second check below: it does decode to 32
    // bytes, so that rule does not cover it.
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(verify_text(key, v.signature, ""), expected) << key;
        // A key that does not decode wins over a signature that does not decode either.
        if (expected.starts_with("public key: not 32") ||
            expected.find("hex") != std::string::npos) {
            EXPECT_EQ(verify_text(key, "xyz", ""), expected) << key;
        }
    }
}

// Signatures that satisfy the verification equation without the cofactor, but that a strict
// verifier refuses: a second S for the same signature, and small-order R or key.
TEST(Signature, StrictVerificationRefusesMalleableAndSmallOrderSignatures) {
    // sodium_init returns 1 when the library is already set up, so anything but a negative value
    // is fine. The test calls libsodium directly and cannot rely on other code having done this.
    ASSERT_GE(sodium_init(), 0);
    const Vector& v = rfc8032[1];
    const std::string message = unhex(v.message);
    const auto secret = decode_secret_key(v.seed + v.key).value();
    const PublicKey key = public_half(secret);

    // S + L, where L is the order of the group: the same point [S]B.
    auto malleable = hex_decode(v.signature).value();
    const auto order =
        hex_decode("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010").value();
    // S fills bytes 32 to 63 of the signature, lowest byte first, and the order is written the
    // same way. The first two steps are 0x08 + 0xed = 0xf5 with no carry, then 0x5a + 0xd3 =
    // 0x12d, which stores 0x2d and carries 1.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = malleable[32 + i] + order[i] + carry;
        malleable[32 + i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
    }
    // S is below L and 2L is far below 2^256, so the sum fits in 32 bytes.
    ASSERT_EQ(carry, 0u);
    EXPECT_EQ(verify_text(v.key, hex_encode(std::span(malleable)), message), bad_signature);

    // R = the identity (small order) and S = k·a, so that [S]B = R + [k]A holds.
    std::array<unsigned char, 32> identity{1};
    std::array<unsigned char, 64> digest{};
    // k is the SHA-512 of R, then the key, then the message. The verifier hashes in this order,
    // and any other order would give a different k and break the equation tested below.
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, identity.data(), identity.size());
    crypto_hash_sha512_update(&state, key.data(), key.size());
    crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                              message.size());
    crypto_hash_sha512_final(&state, digest.data());
    std::array<unsigned char, 32> k{}, a{}, s{}, left{}, right{};
    // Brings the 64-byte digest down to a scalar modulo the group order, which the multiplication
    // by a needs.
    crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
    crypto_sign_ed25519_sk_to_curve25519(a.data(), secret.data());  // the clamped secret scalar
    crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
    // The noclamp variants are needed because clamping would alter bits of s and k, and the two
    // sides would no longer match. As R is the identity, R + [k]A is simply [k]A.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(left.data(), s.data()), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(right.data(), k.data(), key.data()), 0);
    // Without this check the refusal below could come from a slip in the arithmetic and would
    // prove nothing about strictness.
    ASSERT_EQ(left, right);  // the equation holds
    EXPECT_EQ(verify_text(v.key, hex(identity) + hex(s), message), bad_signature);

    // The identity as the key, R the identity and S = 0: holds for every message.
    EXPECT_EQ(verify_text(hex(identity), hex(identity) + std::string(64, '0'), message),
              bad_signature);
}

TEST(Signature, SecretKeysMustHoldTheirOwnPublicHalf) {
    const SecretKey fresh = generate_secret_key();
    // Two calls in a row must not give the same key.
    EXPECT_NE(fresh, generate_secret_key());
    const std::string text = hex(fresh);
    EXPECT_EQ(decode_secret_key(text + "\n"), fresh);
    const std::string other = hex(generate_secret_key());
    // The first case joins one key's seed to another key's public half: the length is right, so
    // just the consistency check can catch it. The seed alone is refused too, although the public
    // half could be computed from it.
    const std::pair<std::string, std::string> cases[] = {
        {text.substr(0, 64) + other.substr(64),
         "secret key: the public half does not belong to the seed"},
        {text.substr(0, 64), "secret key: not 64 bytes"},
        {text.substr(0, 127), "odd number of hex digits"},
    };
    for (const auto& [key, error] : cases) {
        const auto decoded = decode_secret_key(key);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().long_form(), error);
    }
    const std::string message = "signed by a fresh key";
    // Closes the circle with a new key: sign, write all parts as hex, then verify through the text
    // interface.
    EXPECT_EQ(verify_text(hex(public_half(fresh)), hex(sign(fresh, message)), message), "ok");
}

TEST(Signature, TrimsUnicodeWhitespaceOnly) {
    // The tail is U+2028 followed by U+0085, three and two bytes long, and both go. The space
    // between "ab" and "c" stays.
    EXPECT_EQ(trim_whitespace(" \t\n\v\f\rab c\xe2\x80\xa8\xc2\x85"), "ab c");
    // The literal is split because a hex escape takes in all hex digits after it, and "a" and "b"
    // are such digits.
    EXPECT_EQ(trim_whitespace("\xe2\x80\x8b"
                              "ab"),
              "\xe2\x80\x8b"
              "ab");  // zero width: no space
    // A lone lead byte of a two-byte sequence is kept as it is, with no second byte assumed.
    EXPECT_EQ(trim_whitespace("\xc2"), "\xc2");
    EXPECT_EQ(trim_whitespace("   "), "");
}

}  // namespace
}  // namespace ov
