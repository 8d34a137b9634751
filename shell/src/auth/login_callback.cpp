#include "auth/login_callback.hpp"

#include <fmt/format.h>

#include "core/utf8_text.hpp"

namespace ov {

namespace {

constexpr std::string_view RESULT_PAGE = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Oakvale</title>
<style>
html,body{margin:0;height:100%;background:#0b0b0c;color:#eceeef;font:400 16px/1.5 'Segoe UI',Arial,sans-serif}
main{height:100%;display:grid;place-items:center;text-align:center}
h1{margin:0 0 8px;font:700 40px/1 'Arial Narrow',sans-serif;letter-spacing:.06em;text-transform:uppercase}
p{margin:0;color:rgba(236,238,239,.72)}
</style>
</head>
<body><main><div><h1>__TITLE__</h1><p>__TEXT__</p></div></main></body>
</html>
)";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string_view> request_target(std::string_view request) {
    if (request.empty()) return std::nullopt;
    std::string_view line = request.substr(0, request.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(first_space + 1);
    return rest.substr(0, rest.find(' '));
}

bool is_callback_target(std::string_view target) {
    return target == "/done" || target.starts_with("/done?");
}

CallbackParams callback_params(std::string_view target) {
    CallbackParams params;
    if (!target.starts_with("/done?")) return params;
    std::string_view query = target.substr(6);
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (const auto eq = piece.find('='); eq != std::string_view::npos)
            params.emplace_back(std::string(piece.substr(0, eq)),
                                decode_query_value(piece.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

std::string decode_query_value(std::string_view value) {
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') {
            bytes += ' ';
        } else if (value[i] == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
                   hex_value(value[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return valid_utf8(bytes);
}

const std::string* find_param(const CallbackParams& params, std::string_view name) {
    for (const auto& [param_name, param_value] : params)
        if (param_name == name) return &param_value;
    return nullptr;
}

std::string result_page_response(bool logged_in) {
    std::string page(RESULT_PAGE);
    replace_all(page, "__TITLE__", logged_in ? "You are logged in" : "Login did not finish");
    replace_all(page, "__TEXT__",
                logged_in ? "Go back to Oakvale. You can close this tab."
                          : "Go back to Oakvale and try again.");
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
        "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        page.size(), page);
}

}  // namespace ov
