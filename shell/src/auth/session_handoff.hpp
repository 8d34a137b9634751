#pragma once

#include <string_view>

#include "auth/credential_store.hpp"
#include "core/json_text.hpp"
#include "platform/web_view.hpp"

namespace ov {

// Opens the site's hand-off address with the token as a bearer header (when it is a valid
// header value), so that the site sets its own session cookie and goes on to its start page.
void hand_off_session(platform::WebView& web_view, std::string_view site, std::string_view token);

// Forgets the kept token, clears the browsing data (not waited for) and loads the login page.
// Returns the new login screen state: "start", this version and the error line.
Json show_login(CredentialStore& store, platform::WebView& web_view, std::string_view site,
                std::string_view error);

// Sends the login screen state to the login page; a page without ovLogin ignores it.
void push_login_state(platform::WebView& web_view, const Json& login_state);

// "Bearer " + token is sent only when every byte is visible ASCII or a horizontal tab.
bool is_valid_header_value(std::string_view value);

}  // namespace ov
