#include "auth/keyring_credential_store.hpp"

#include "auth/credential_record.hpp"
#include "core/utf8_text.hpp"

namespace ov {

namespace {

constexpr std::string_view SCHEMA = "org.oakvale.Session";
constexpr std::string_view SAVE_CONTEXT = "keyring: save the session";

platform::SecretQuery query_for(const CredentialName& name) {
    return {std::string(SCHEMA),
            {{"service", std::string(CREDENTIAL_SERVICE)},
             {"account", name.account},
             {"target", name.target}}};
}

}  // namespace

KeyringCredentialStore::KeyringCredentialStore(std::unique_ptr<platform::SecretStore> secrets)
    : m_secrets(std::move(secrets)) {}

std::optional<std::string> KeyringCredentialStore::load_token(std::string_view site) {
    const auto name = credential_name(site);
    if (!name) return std::nullopt;
    auto found = m_secrets->find(query_for(*name));
    if (!found || !*found) return std::nullopt;
    std::string token = std::move(**found);
    // A value that is not text was not written by the shell: it reads as no token.
    if (token.empty() || !utf16_length(token)) return std::nullopt;
    return token;
}

Result<void> KeyringCredentialStore::save_token(std::string_view site, std::string_view token) {
    const auto name = credential_name(site);
    if (!name) return fail(name.error());
    if (auto fits = check_token(token); !fits)
        return fail(fits.error().with_context(std::string(SAVE_CONTEXT)));
    if (auto stored = m_secrets->store(query_for(*name), CREDENTIAL_COMMENT, token); !stored)
        return fail(stored.error().with_context(std::string(SAVE_CONTEXT)));
    return {};
}

void KeyringCredentialStore::delete_token(std::string_view site) {
    const auto name = credential_name(site);
    if (!name) return;
    (void)m_secrets->remove(query_for(*name));
}

std::unique_ptr<CredentialStore> make_credential_store() {
    return std::make_unique<KeyringCredentialStore>(platform::make_secret_store());
}

}  // namespace ov
