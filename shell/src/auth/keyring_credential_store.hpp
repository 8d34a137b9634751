#pragma once

#include <memory>

#include "auth/credential_store.hpp"
#include "platform/secret_store.hpp"

namespace ov {

// The session token of each site origin as one item of the desktop's secret store: schema
// "org.oakvale.Session", attributes "service" ("Oakvale"), "account" and "target", the token as
// the secret. Every limit of the record is checked before the store is called.
class KeyringCredentialStore final : public CredentialStore {
public:
    explicit KeyringCredentialStore(std::unique_ptr<platform::SecretStore> secrets);

    std::optional<std::string> load_token(std::string_view site) override;
    Result<void> save_token(std::string_view site, std::string_view token) override;
    void delete_token(std::string_view site) override;

private:
    std::unique_ptr<platform::SecretStore> m_secrets;
};

// The credential store of this user's desktop session.
std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace ov
