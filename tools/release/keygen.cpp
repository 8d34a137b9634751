// ov-release keygen OUT: a new Ed25519 signing key pair. A key file is never overwritten: a
// lost release key cannot be recovered, and every shell that trusts it would need a new build.
#include <fmt/format.h>

#include <system_error>

#include "commands.hpp"
#include "platform/files.hpp"
#include "tool_files.hpp"
#include "updater/fetch/hex.hpp"
#include "updater/release/signature.hpp"

namespace ov::release_tool {

int run_keygen(std::span<const std::string> args) {
    if (args.size() != 1 || args[0].empty()) return usage_error("keygen");
    const std::filesystem::path key_file = args[0] + ".key";
    const std::filesystem::path pub_file = args[0] + ".pub";
    for (const auto& file : {key_file, pub_file}) {
        std::error_code ec;
        if (std::filesystem::symlink_status(file, ec).type() !=
            std::filesystem::file_type::not_found)
            return report_failure("keygen", Error(file.string() + " already exists; it is kept"));
    }
    SecretKey secret = generate_secret_key();
    const PublicKey key = public_half(secret);
    std::string text = hex_encode(std::span(secret)) + "\n";
    auto created =
        with_context(platform::create_private_file(key_file, text), "write " + key_file.string());
    secret.fill(0);
    text.assign(text.size(), '0');
    if (!created) return report_failure("keygen", created.error());
    if (auto written = write_replacing(pub_file, hex_encode(std::span(key)) + "\n"); !written) {
        // No half pair is left behind.
        std::error_code ignored;
        std::filesystem::remove(key_file, ignored);
        return report_failure("keygen", written.error());
    }
    fmt::print("wrote {} (the secret key: keep it private) and {}\n", key_file.string(),
               pub_file.string());
    return EXIT_OK;
}

}  // namespace ov::release_tool
