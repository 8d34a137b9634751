#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ov::platform {

// The items of one schema whose attributes are exactly these. Names and values are UTF-8.
struct SecretQuery {
    std::string schema;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The desktop's secret store: the freedesktop Secret Service on Linux, where an item is the
// query's schema and attributes; the Credential Manager on Windows, where an item is one generic
// credential whose target name is the attribute "target" and whose user name is the attribute
// "account" (the other attributes and the schema are not stored there), the label its comment
// and the secret its blob in UTF-16. No call ever asks the
// user anything: a locked keyring counts as unavailable instead of opening an unlock prompt,
// and a store that cannot be reached within a few seconds is an error.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret of an unlocked matching item; nullopt when there is none.
    virtual Result<std::optional<std::string>> find(const SecretQuery& query) = 0;
    // Creates the item in the default keyring, or replaces the one with the same attributes.
    virtual Result<void> store(const SecretQuery& query, std::string_view label,
                               std::string_view secret) = 0;
    // Deletes every unlocked matching item; nothing to delete is no error.
    virtual Result<void> remove(const SecretQuery& query) = 0;
};

// The current user's secret store, reached through the session bus.
std::unique_ptr<SecretStore> make_secret_store();

}  // namespace ov::platform
