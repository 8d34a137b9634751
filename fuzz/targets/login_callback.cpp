// The browser's request to the login listener, through the steps the listener takes with it:
// the received bytes made valid UTF-8, the request target, whether it is the callback, its
// query parameters and the "error" and "code" ones.
//
// Properties: every parameter value is valid UTF-8; where the plain percent-decoding of a value
// (written here from the rules in login_callback.hpp) is valid UTF-8 already, it is the value;
// the parameters are exactly the "name=value" pieces of the query, in order.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/login_callback.hpp"
#include "core/utf8_text.hpp"
#include "fuzz_support.hpp"

namespace {

bool is_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

int hex_digit(char c) {
    const std::string_view digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto at = digits.find(lower);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string percent_decoded(std::string_view value) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') {
            bytes += ' ';
        } else if (value[i] == '%' && value.size() - i > 2 && hex_digit(value[i + 1]) >= 0 &&
                   hex_digit(value[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string request = ov::valid_utf8(std::string(ov::fuzz::as_text(data, size)));
    OV_FUZZ_CHECK(is_utf8(request));
    const auto target = ov::request_target(request);
    if (!target || !ov::is_callback_target(*target)) return 0;
    const ov::CallbackParams params = ov::callback_params(*target);

    std::size_t next = 0;
    std::string_view query = target->substr(std::string_view("/done").size());
    if (!query.empty()) query.remove_prefix(1);
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (const auto eq = piece.find('='); eq != std::string_view::npos) {
            OV_FUZZ_CHECK(next < params.size());
            const auto& [name, value] = params[next++];
            OV_FUZZ_CHECK(name == piece.substr(0, eq));
            OV_FUZZ_CHECK(is_utf8(value));
            const std::string plain = percent_decoded(piece.substr(eq + 1));
            if (is_utf8(plain)) OV_FUZZ_CHECK(value == plain);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    OV_FUZZ_CHECK(next == params.size());
    (void)ov::find_param(params, "error");
    (void)ov::find_param(params, "code");
    return 0;
}
