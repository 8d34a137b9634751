#include "devsite_options.hpp"

#include <charconv>

namespace ov::devsite {

namespace {

std::optional<int> parse_port(const std::string& text) {
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

// Up to a minute: a stand-in for a distant server, not for one that never answers.
std::optional<std::chrono::milliseconds> parse_latency(const std::string& text) {
    int ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms < 0 || ms > 60'000)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (option == "--login-off") {
            options.login_off = true;
        } else if (option == "--tickets-fail") {
            options.tickets_fail = true;
        } else if (option == "--port" || option == "--port-file" || option == "--channel" ||
                   option == "--auto-login" || option == "--ban" || option == "--renew" ||
                   option == "--latency") {
            const auto text = value();
            if (!text) return std::unexpected(option + " needs a value");
            if (option == "--port") {
                const auto port = parse_port(*text);
                if (!port) return std::unexpected("--port: not a port: " + *text);
                options.port = *port;
            } else if (option == "--port-file") {
                options.port_file = *text;
            } else if (option == "--channel") {
                options.channel = *text;
            } else if (option == "--auto-login") {
                options.auto_login = *text;
            } else if (option == "--latency") {
                const auto latency = parse_latency(*text);
                if (!latency) return std::unexpected("--latency: not 0 to 60000 ms: " + *text);
                options.latency = *latency;
            } else if (option == "--ban") {
                options.banned.insert(*text);
            } else if (*text == "normal" || *text == "refuse" || *text == "fail") {
                options.renew = *text == "normal"   ? RenewAnswer::Normal
                                : *text == "refuse" ? RenewAnswer::Refuse
                                                    : RenewAnswer::Fail;
            } else {
                return std::unexpected("--renew: normal, refuse or fail, not " + *text);
            }
        } else {
            return std::unexpected("unknown option " + option);
        }
    }
    return options;
}

}  // namespace ov::devsite
