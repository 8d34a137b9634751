// ov-release verify PUBFILE FILE SIGFILE on its input files: KEY <separator> FILE <separator>
// SIGNATURE. An empty KEY is the development public key; an empty SIGNATURE is the development
// key's signature of FILE, so that the whole check is reached.
//
// Properties: a signature made with the key is accepted; whatever is accepted also verifies with
// libsodium's own Ed25519.
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands.hpp"
#include "fuzz_support.hpp"
#include "updater/release/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = sodium_init() >= 0;
    OV_FUZZ_CHECK(ready);
    static const ov::SecretKey dev_key = *ov::decode_secret_key(ov::fuzz::dev_secret_key_text());

    const auto parts = ov::fuzz::split_parts(ov::fuzz::as_text(data, size), 3);
    const bool own_key = parts[0].empty();
    const bool own_signature = parts[2].empty();
    const std::string key = own_key ? ov::fuzz::dev_public_key_text() : std::string(parts[0]);
    const std::string signature =
        own_signature ? ov::signature_text(ov::sign(dev_key, parts[1])) : std::string(parts[2]);
    const auto folder = ov::fuzz::scratch_folder();
    ov::fuzz::write_bytes(folder / "key.pub", key);
    ov::fuzz::write_bytes(folder / "file", parts[1]);
    ov::fuzz::write_bytes(folder / "file.sig", signature);

    const int status = ov::release_tool::run_verify(
        std::vector<std::string>{folder / "key.pub", folder / "file", folder / "file.sig"});

    if (own_key && own_signature) OV_FUZZ_CHECK(status == ov::release_tool::EXIT_OK);
    if (status == ov::release_tool::EXIT_OK) {
        const auto public_key = ov::decode_public_key(key);
        const auto decoded = ov::decode_signature(signature);
        OV_FUZZ_CHECK(public_key && decoded);
        OV_FUZZ_CHECK(crypto_sign_verify_detached(
                          decoded->data(), reinterpret_cast<const unsigned char*>(parts[1].data()),
                          parts[1].size(), public_key->data()) == 0);
    }
    return 0;
}
