#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ov::release_tool {

// Exit statuses of every command.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// One command of ov-release: its arguments (after the command word) → exit status.
struct Command {
    std::string_view name;
    std::string_view usage;  // the arguments, for the usage line
    int (*run)(std::span<const std::string> args);
};

// Prints "usage: ov-release {name} {usage}" to standard error; returns EXIT_USAGE.
int usage_error(const Command& command);
// The same for the command of the table with this name.
int usage_error(std::string_view name);

// The commands, one file each.
std::span<const Command> commands();

// keygen OUT: a new signing key pair, OUT.key (secret, mode 0600) and OUT.pub.
int run_keygen(std::span<const std::string> args);
// sign KEYFILE FILE: FILE.sig, the signature of FILE's bytes as 128 hex digits.
int run_sign(std::span<const std::string> args);
// verify PUBFILE FILE SIGFILE: "ok" and 0 when the shell would accept the signature, else the
// shell's error text and 1.
int run_verify(std::span<const std::string> args);
// diff OLD NEW PATCH: the patch file that turns the build OLD into NEW.
int run_diff(std::span<const std::string> args);
// apply OLD PATCH NEW [SIZE]: NEW rebuilt from OLD and a patch file by the shell's own code.
int run_apply(std::span<const std::string> args);

// shards ASSETS_DIR OUT_DIR [--shards N] [--key-prefix PREFIX]: manifest shards of every file
// below ASSETS_DIR written into OUT_DIR; prints the release's "shards" object.
int run_shards(std::span<const std::string> args);

// publish OUT_DIR --key KEYFILE --version VERSION --assets ASSETS_DIR [...]: one track's
// complete, signed release folder.
int run_publish(std::span<const std::string> args);

}  // namespace ov::release_tool
