#include "auth/session_handoff.hpp"

#include <algorithm>
#include <string>

#include "core/build_info.hpp"
#include "platform/app_origin.hpp"

namespace ov {

bool is_valid_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
}

void hand_off_session(platform::WebView& web_view, std::string_view site, std::string_view token) {
    const std::string bearer = "Bearer " + std::string(token);
    std::vector<platform::HttpHeader> headers;
    if (is_valid_header_value(bearer)) headers.push_back({"Authorization", bearer});
    web_view.load_url_with_headers(std::string(site) + "/api/auth/app-session/?next=/", headers);
}

Json show_login(CredentialStore& store, platform::WebView& web_view, std::string_view site,
                std::string_view error) {
    store.delete_token(site);
    web_view.clear_browsing_data();
    Json state = {{"state", "start"}, {"version", VERSION}, {"error", error}};
    web_view.load_url(platform::app_page_url("login.html"));
    return state;
}

void push_login_state(platform::WebView& web_view, const Json& login_state) {
    web_view.run_script("window.ovLogin && window.ovLogin.set(" + compact_json(login_state) + ")");
}

}  // namespace ov
