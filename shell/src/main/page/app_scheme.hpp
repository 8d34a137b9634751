#pragma once

#include <string_view>

#include "platform/web_view.hpp"

namespace ov {

// The app scheme's answer to a request for this URL: the embedded file named by the URL's path
// (without query or fragment, every leading "/" removed; exact, case-sensitive), with status
// 200 and its content type; otherwise 404, "text/plain" and an empty body. Keeps no state,
// reads no file, never fails.
platform::SchemeResponse answer_app_request(std::string_view url);

}  // namespace ov
