#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace ov::devsite {

// How the app authentication endpoint answers a renewal.
enum class RenewAnswer { Normal, Refuse, Fail };

struct Options {
    int port = 0;  // 0: a free port
    std::optional<std::filesystem::path> port_file;
    std::optional<std::filesystem::path> channel;  // served under /channel/
    std::optional<std::string> auto_login;         // skip the login page as this player
    bool login_off = false;                        // every browser login ends with error=off
    std::set<std::string> banned;                  // these players end with error=banned
    RenewAnswer renew = RenewAnswer::Normal;
    bool tickets_fail = false;             // /api/play/ticket answers 503
    std::chrono::milliseconds latency{0};  // every request is answered after this long
};

inline constexpr const char* USAGE =
    "usage: ov-devsite [--port N] [--port-file FILE] [--channel DIR] [--auto-login NAME]\n"
    "                  [--login-off] [--ban NAME]... [--renew normal|refuse|fail] "
    "[--tickets-fail]\n"
    "                  [--latency MS]\n";

std::expected<Options, std::string> parse_options(std::span<const std::string> args);

}  // namespace ov::devsite
