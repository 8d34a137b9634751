// The release description and its signature text, through fetch_release (the shell's own entry
// point) from a folder source. An input without a part separator is a description that the
// target signs with the development key (which the fuzz build trusts), so that the description
// reader behind the signature check is reached; "SIGNATURE-TEXT <separator> DESCRIPTION" feeds
// both as they are.
//
// Properties: a description the strict reference parser refuses is refused; a properly signed
// description never fails its signature check; whatever passes the check with a given signature
// also verifies with libsodium's own Ed25519.
#include <sodium.h>

#include <cstdint>

#include "fuzz_support.hpp"
#include "updater/release/release.hpp"
#include "updater/release/signature.hpp"

namespace {

const ov::SecretKey& dev_key() {
    static const ov::SecretKey key = [] {
        OV_FUZZ_CHECK(sodium_init() >= 0);
        return *ov::decode_secret_key(ov::fuzz::dev_secret_key_text());
    }();
    return key;
}

const ov::UpdateSource& channel() {
    static const ov::UpdateSource source = [] {
        const auto folder = ov::fuzz::scratch_folder() / "channel";
        std::filesystem::create_directories(folder / "native/live");
        return ov::UpdateSource(ov::source::Folder{folder});
    }();
    return source;
}

void put(std::string_view key, std::string_view bytes) {
    ov::fuzz::write_bytes(std::get<ov::source::Folder>(channel()).path / key, bytes);
}

bool sodium_accepts(std::string_view signature_text, std::string_view message) {
    const auto signature = ov::decode_signature(signature_text);
    const auto key = ov::decode_public_key(ov::fuzz::dev_public_key_text());
    return signature && key &&
           crypto_sign_verify_detached(signature->data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key->data()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = ov::fuzz::as_text(data, size);
    const bool raw = input.find(ov::fuzz::PART_SEPARATOR) != std::string_view::npos;
    const auto parts = ov::fuzz::split_parts(input, 2);
    const std::string_view description = raw ? parts[1] : input;
    const std::string signature =
        raw ? std::string(parts[0]) : ov::signature_text(ov::sign(dev_key(), description));
    put("native/live/release.json", description);
    put("native/live/release.json.sig", signature);

    const auto release = ov::fetch_release(channel(), "live");

    const bool bad_signature =
        !release && release.error().long_form().find("BAD SIGNATURE") != std::string::npos;
    if (!raw) OV_FUZZ_CHECK(!bad_signature);
    if (release) {
        OV_FUZZ_CHECK(ov::fuzz::strict_json(description) != ov::fuzz::StrictJson::invalid);
        OV_FUZZ_CHECK(sodium_accepts(signature, description));
    }
    return 0;
}
