#include "auth/credential_record.hpp"

#include <fmt/format.h>

#include "core/utf8_text.hpp"

namespace ov {

namespace {

Result<void> check_bytes(std::string_view what, std::string_view text, std::size_t limit) {
    if (text.size() > limit)
        return fail(fmt::format("the {} is longer than {} bytes", what, limit));
    return {};
}

}  // namespace

std::string credential_account(std::string_view origin) {
    std::string_view host = origin;
    if (const auto scheme_end = origin.find("://"); scheme_end != std::string_view::npos) {
        host = origin.substr(scheme_end + 3);
        host = host.substr(0, host.find("://"));
    }
    while (host.ends_with('/'))
        host.remove_suffix(1);
    return "session@" + std::string(host);
}

Result<CredentialName> credential_name(std::string_view origin) {
    CredentialName name;
    name.account = credential_account(origin);
    name.target = name.account + "." + std::string(CREDENTIAL_SERVICE);
    // Every store keeps these names as text.
    if (!utf16_length(name.account)) return fail("the account name is not valid UTF-8");
    for (auto check : {check_bytes("account name", name.account, MAX_ACCOUNT_BYTES),
                       check_bytes("target name", name.target, MAX_TARGET_BYTES),
                       check_bytes("comment", CREDENTIAL_COMMENT, MAX_COMMENT_BYTES),
                       check_bytes("target alias", CREDENTIAL_ALIAS, MAX_ALIAS_BYTES)}) {
        if (!check) return fail(check.error());
    }
    if (name.target.empty()) return fail("the target name is empty");
    return name;
}

Result<void> check_token(std::string_view token) {
    const auto units = utf16_length(token);
    if (!units) return fail("the token is not valid UTF-8");
    if (*units > MAX_TOKEN_UTF16_UNITS)
        return fail(
            fmt::format("the token is longer than {} UTF-16 code units", MAX_TOKEN_UTF16_UNITS));
    return {};
}

}  // namespace ov
