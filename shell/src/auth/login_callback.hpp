#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov {

// The browser's request to the loopback listener and the listener's answers.

// Names as sent, values decoded, in the order of the query.
using CallbackParams = std::vector<std::pair<std::string, std::string>>;

// The second space-separated piece of the request's first line; nullopt when there is none.
std::optional<std::string_view> request_target(std::string_view request);

// Only "/done" and "/done?..." end the wait.
bool is_callback_target(std::string_view target);

// The parameters after "/done?": pieces split at "&", each at its first "="; pieces without
// "=" are skipped.
CallbackParams callback_params(std::string_view target);

// "+" is a space, "%" and two hex digits that byte, any other "%" stays; then UTF-8 with
// invalid sequences replaced.
std::string decode_query_value(std::string_view value);

// The value of the first parameter of that name.
const std::string* find_param(const CallbackParams& params, std::string_view name);

// The whole HTTP answer with the result page: the logged-in texts or the did-not-finish texts.
std::string result_page_response(bool logged_in);

// The answer to any other target: 64 bytes, no body.
inline constexpr std::string_view NOT_FOUND_RESPONSE =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace ov
