#include "auth/credential_record.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(CredentialRecord, AccountIsTheHostPartOfTheOrigin) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://play.oakvale.example", "session@play.oakvale.example"},
        {"https://play.oakvale.example/", "session@play.oakvale.example"},
        {"https://play.oakvale.example///", "session@play.oakvale.example"},
        {"http://127.0.0.1:8080", "session@127.0.0.1:8080"},
        {"https://oakvale.example/beta/", "session@oakvale.example/beta"},
        {"oakvale.example//", "session@oakvale.example"},
        {"a://b/://c", "session@b"},
        {"https://", "session@"},
        {"", "session@"},
    };
    for (const auto& [origin, account] : cases) {
        EXPECT_EQ(credential_account(origin), account) << origin;
        const auto name = credential_name(origin);
        ASSERT_TRUE(name) << origin;
        EXPECT_EQ(name->account, account);
        EXPECT_EQ(name->target, account + ".Oakvale");
    }
}

TEST(CredentialRecord, AccountNameLimit) {
    const std::string prefix = "https://";
    const std::string host_at_limit(513 - std::string("session@").size(), 'h');
    EXPECT_TRUE(credential_name(prefix + host_at_limit));
    const auto over = credential_name(prefix + host_at_limit + "h");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().long_form(), "the account name is longer than 513 bytes");
    EXPECT_FALSE(credential_name("https://bad\xFFhost"));
}

TEST(CredentialRecord, TokenLimitCountsUtf16CodeUnits) {
    const std::string astral = "\xF0\x9F\x98\x80";  // two code units, four bytes
    struct Case {
        std::string token;
        std::string error;  // empty when it fits
    };
    const std::vector<Case> cases = {
        {"", ""},
        {std::string(1280, 'a'), ""},
        {std::string(1281, 'a'), "the token is longer than 1280 UTF-16 code units"},
        {std::string(1278, 'a') + astral, ""},
        {std::string(1279, 'a') + astral, "the token is longer than 1280 UTF-16 code units"},
        {repeat("\xC3\xA9", 1280), ""},  // 2 560 bytes, 1 280 code units
        {"abc\xFF", "the token is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto checked = check_token(c.token);
        EXPECT_EQ(checked ? "" : checked.error().long_form(), c.error) << c.token.size();
    }
}

}  // namespace
}  // namespace ov
