#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov {

// The entry that keeps a site origin's session token, and the limits every platform's store
// checks before it is called (those of the strictest store, the Windows Credential Manager).
inline constexpr std::string_view CREDENTIAL_SERVICE = "Oakvale";
inline constexpr std::string_view CREDENTIAL_COMMENT = "Oakvale session token";
inline constexpr std::string_view CREDENTIAL_ALIAS = "";
inline constexpr std::size_t MAX_ACCOUNT_BYTES = 513;
inline constexpr std::size_t MAX_TARGET_BYTES = 32'767;
inline constexpr std::size_t MAX_COMMENT_BYTES = 256;
inline constexpr std::size_t MAX_ALIAS_BYTES = 256;
inline constexpr std::size_t MAX_TOKEN_UTF16_UNITS = 1'280;

struct CredentialName {
    std::string account;  // "session@" and the origin's host part
    std::string target;   // the account, ".", the service
};

// "session@" + the text after the origin's first "://" (the whole origin when it has none), up
// to a second "://", without trailing "/".
std::string credential_account(std::string_view origin);

// The account and target of an origin, once they and the fixed fields are within the limits.
Result<CredentialName> credential_name(std::string_view origin);

// A token fits when it is valid UTF-8 of at most 1 280 UTF-16 code units.
Result<void> check_token(std::string_view token);

}  // namespace ov
