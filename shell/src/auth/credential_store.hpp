#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov {

// Where the session token of a site origin is kept between runs. Main thread only.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Never fails: no entry, an unreadable or empty value, or no store at all is no token.
    virtual std::optional<std::string> load_token(std::string_view site) = 0;
    // Replaces any value kept for the origin; an error is "keyring: save the session" over
    // the cause.
    virtual Result<void> save_token(std::string_view site, std::string_view token) = 0;
    // Silent: nothing to delete and failures are ignored.
    virtual void delete_token(std::string_view site) = 0;
};

}  // namespace ov
