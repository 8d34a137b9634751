#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ov::devsite {

std::string html_escape(std::string_view text);

// The test identity provider's page: pick a player name and continue (or create an account).
std::string login_page(int app_port, const std::string& challenge, bool join);

// The site's start page, for a player or for nobody.
std::string start_page(const std::optional<std::string>& player);

// A page with one message (errors of the login pages).
std::string message_page(std::string_view title, std::string_view text);

}  // namespace ov::devsite
