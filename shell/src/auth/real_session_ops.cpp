#include "auth/real_session_ops.hpp"

#include "auth/app_auth.hpp"
#include "auth/browser_login.hpp"

namespace ov {

namespace {

Result<AppSession> browser_login(const std::string& site, bool join, const CancelFlag& cancel,
                                 const std::function<void(const std::string&)>& on_listening) {
    static const std::atomic<bool> never_cancelled{false};
    auto login = start_browser_login(site, join);
    if (!login) return fail(login.error());
    if (on_listening) on_listening(login->login_url);
    auto session = wait_for_login_callback(site, *login, cancel ? *cancel : never_cancelled);
    login->listener.close();
    return session;
}

}  // namespace

SessionOps real_session_ops() {
    SessionOps ops;
    ops.renew_session = [](const std::string& site, const std::string& token) {
        return renew_session(site, token);
    };
    ops.browser_login = browser_login;
    return ops;
}

}  // namespace ov
