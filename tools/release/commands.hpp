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

}  // namespace ov::release_tool
