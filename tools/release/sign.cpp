// ov-release sign KEYFILE FILE: FILE.sig, the Ed25519 signature of FILE's exact bytes as 128
// lowercase hex digits and a line feed.
#include <fmt/format.h>

#include "commands.hpp"
#include "tool_files.hpp"
#include "updater/release/signature.hpp"

namespace ov::release_tool {

int run_sign(std::span<const std::string> args) {
    if (args.size() != 2) return usage_error("sign");
    const std::string& key_file = args[0];
    const std::string& file = args[1];
    auto key_text = read_input(key_file);
    if (!key_text) return report_failure("sign", key_text.error());
    auto key = with_context(decode_secret_key(*key_text), key_file);
    if (!key) return report_failure("sign", key.error());
    auto message = read_input(file);
    if (!message) return report_failure("sign", message.error());
    const Signature signature = sign(*key, *message);
    key->fill(0);
    const std::string sig_file = file + ".sig";
    if (auto written = write_replacing(sig_file, signature_text(signature)); !written)
        return report_failure("sign", written.error());
    fmt::print("wrote {}\n", sig_file);
    return EXIT_OK;
}

}  // namespace ov::release_tool
