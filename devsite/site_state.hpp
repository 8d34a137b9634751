#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ov::devsite {

// What the stand-in site remembers, in memory only: players, session tokens issued to apps,
// one-shot login codes, and the site's own cookie sessions. Thread-safe: the HTTP server
// serves requests on several threads.
class SiteState {
public:
    using Clock = std::chrono::steady_clock;

    // A one-shot code for a player who logged in through the browser, bound to the app's
    // proof-key challenge; valid for ten minutes.
    std::string issue_code(const std::string& player, const std::string& challenge);
    // Trades a code and the verifier of its challenge for a new app token (nullopt: refused).
    // A code counts once, whether the trade works or not.
    std::optional<std::string> redeem_code(const std::string& code, const std::string& verifier);

    // A new token for the player of a valid token; the old one stops counting.
    std::optional<std::string> renew_token(const std::string& token);
    std::optional<std::string> player_of_token(const std::string& token) const;

    // A site session (the ov_session cookie) for the player of a valid token.
    std::optional<std::string> open_session(const std::string& token);
    std::optional<std::string> player_of_session(const std::string& session) const;
    // Logout: the session and the token it came from stop counting.
    void close_session(const std::string& session);
    // Account deletion: every token and session of the player stops counting.
    void delete_player(const std::string& player);

    // For tests: the S256 challenge of a verifier.
    static std::string challenge_of(const std::string& verifier);

private:
    struct Code {
        std::string player;
        std::string challenge;
        Clock::time_point expires;
    };
    struct Session {
        std::string player;
        std::string token;
    };
    std::string issue_token_locked(const std::string& player);

    mutable std::mutex m_mutex;
    std::map<std::string, Code> m_codes;
    std::map<std::string, std::string> m_tokens;  // token → player
    std::map<std::string, Session> m_sessions;    // cookie value → session
};

// 32 random bytes in base64url without padding.
std::string random_id();
std::string base64url(const unsigned char* bytes, std::size_t size);

}  // namespace ov::devsite
