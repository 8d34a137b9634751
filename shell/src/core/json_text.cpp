#include "core/json_text.hpp"

namespace ov {

std::string compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_error_text(const Json::exception& error) {
    std::string text = error.what();
    constexpr std::string_view quoted = "; last read: '";
    const auto start = text.find(quoted);
    if (start == std::string::npos) return text;
    const auto expected = text.rfind("'; expected");
    const auto end = expected != std::string::npos && expected > start ? expected + 1 : text.size();
    text.erase(start, end - start);
    return text;
}

}  // namespace ov
