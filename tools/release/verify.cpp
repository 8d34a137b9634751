// ov-release verify PUBFILE FILE SIGFILE: checks a signature exactly as the shell checks a
// release (the key text as RELEASE_KEY, the .sig bytes, strict Ed25519 over FILE's bytes).
// Prints "ok", or the text the shell would log after "update: ".
#include <fmt/format.h>

#include "commands.hpp"
#include "tool_files.hpp"
#include "updater/release/signature.hpp"

namespace ov::release_tool {

int run_verify(std::span<const std::string> args) {
    if (args.size() != 3) return usage_error("verify");
    auto key_text = read_input(args[0]);
    if (!key_text) return report_failure("verify", key_text.error());
    auto message = read_input(args[1]);
    if (!message) return report_failure("verify", message.error());
    auto signature = read_input(args[2]);
    if (!signature) return report_failure("verify", signature.error());
    if (auto verified = verify_release_signature(*key_text, *signature, *message); !verified) {
        fmt::print("{}\n", verified.error().long_form());
        return EXIT_FAILED;
    }
    fmt::print("ok\n");
    return EXIT_OK;
}

}  // namespace ov::release_tool
