#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ov {

using Json = nlohmann::json;

// Compact JSON text (no spaces or line breaks) with object members in sorted name order, as
// everything the shell writes. Invalid UTF-8 in strings is replaced, never thrown.
std::string compact_json(const Json& value);

// The parser's text for a failed parse, without the fragment of the input it quotes ("last read:
// '...'"): a site's answer may carry a secret, and this text goes into log lines.
std::string json_error_text(const Json::exception& error);

}  // namespace ov
