/*
 * Keeps codes, tokens and sessions in three maps keyed by random text. A login code is traded for
 * a token, and a token can be renewed or can open a session. Public methods that touch the maps
 * hold one mutex for their whole lookup and change, so no other thread sees a half-finished trade.
 * Unknown keys give nullopt or do nothing.
 */
#include "site_state.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace ov::devsite {

std::string base64url(const unsigned char* bytes, std::size_t size) {
    // For 32 bytes this reserves 4 * 11 + 1 = 45 characters. EVP_EncodeBlock returns 44, not
    // counting the NUL, and removing one "=" leaves 43.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                       static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    while (text.ends_with('='))
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::string random_id() {
    std::array<unsigned char, 32> bytes{};
    // Codes, tokens and cookies rely on being unguessable, so a failing generator throws and the
    // zeroed buffer is never used.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes");
    return base64url(bytes.data(), bytes.size());
}

// Hashes the verifier's characters as they stand, without decoding them from base64url first.
std::string SiteState::challenge_of(const std::string& verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url(digest.data(), digest.size());
}

std::string SiteState::issue_code(const std::string& player, const std::string& challenge) {
    const std::lock_guard lock(m_mutex);
    std::string code = random_id();
    // A steady clock keeps the ten minutes correct when the system time is changed.
    m_codes[code] = {player, challenge, Clock::now() + std::chrono::minutes(10)};
    return code;
}

std::optional<std::string> SiteState::redeem_code(const std::string& code,
                                                  const std::string& verifier) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_codes.find(code);
    if (it == m_codes.end()) return std::nullopt;
    // Copied because erasing the entry invalidates the iterator.
    const Code found = it->second;
    // Erased before the checks, so a late or wrong attempt also uses the code up and a verifier
    // can't be guessed by repeated tries.
    m_codes.erase(it);
    if (Clock::now() > found.expires || challenge_of(verifier) != found.challenge)
        return std::nullopt;
    return issue_token_locked(found.player);
}

// The caller must hold m_mutex. Locking here would deadlock, since std::mutex can't be locked
// twice by the same thread.
std::string SiteState::issue_token_locked(const std::string& player) {
    std::string token = random_id();
    m_tokens[token] = player;
    return token;
}

std::optional<std::string> SiteState::renew_token(const std::string& token) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end()) return std::nullopt;
    // The name must be copied out before its entry is erased. Erasing and issuing happen under one
    // lock, so of two renewals racing with the same token just one succeeds.
    const std::string player = it->second;
    m_tokens.erase(it);
    return issue_token_locked(player);
}

std::optional<std::string> SiteState::player_of_token(const std::string& token) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SiteState::open_session(const std::string& token) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end()) return std::nullopt;
    std::string session = random_id();
    // The session keeps its own copy of the player, so looking it up doesn't need the token. The
    // token is stored for logout.
    m_sessions[session] = {it->second, token};
    return session;
}

std::optional<std::string> SiteState::player_of_session(const std::string& session) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return std::nullopt;
    return it->second.player;
}

void SiteState::close_session(const std::string& session) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end()) return;
    // The token is read through the iterator, so this must precede erasing the session. A token
    // that is already gone is no problem, as erasing by key then does nothing.
    m_tokens.erase(it->second.token);
    m_sessions.erase(it);
}

void SiteState::delete_player(const std::string& player) {
    const std::lock_guard lock(m_mutex);
    // The maps are keyed by random text and not by player, so both are scanned in full.
    std::erase_if(m_tokens, [&](const auto& entry) { return entry.second == player; });
    std::erase_if(m_sessions, [&](const auto& entry) { return entry.second.player == player; });
}

}  // namespace ov::devsite
