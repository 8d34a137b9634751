// The store's own rules over a recording stand-in for the desktop's secret store; the real
// Secret Service is exercised in tests/keyring.
#include "auth/keyring_credential_store.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

// One request as it reached the fake. The entries stay in call order, and label and secret are
// empty for find and remove, which are given neither.
struct Call {
    std::string operation;
    platform::SecretQuery query;
    std::string label;
    std::string secret;
};

// Answers with preset results and writes each request into a list it does not own, so that list
// has to outlive it.
class RecordingSecretStore final : public platform::SecretStore {
public:
    explicit RecordingSecretStore(std::vector<Call>& calls) : m_calls(calls) {}

    // Success with no value inside, the answer for an item that does not exist. It differs from a
    // failed Result, and the load test needs both.
    Result<std::optional<std::string>> found = std::optional<std::string>();
    // Shared by store and remove, so a failure set here hits saving and deleting alike.
    Result<void> outcome;

    Result<std::optional<std::string>> find(const platform::SecretQuery& query) override {
        m_calls.push_back({"find", query, {}, {}});
        return found;
    }
    Result<void> store(const platform::SecretQuery& query, std::string_view label,
                       std::string_view secret) override {
        m_calls.push_back({"store", query, std::string(label), std::string(secret)});
        return outcome;
    }
    Result<void> remove(const platform::SecretQuery& query) override {
        m_calls.push_back({"remove", query, {}, {}});
        return outcome;
    }

private:
    std::vector<Call>& m_calls;
};

class KeyringCredentialStoreTest : public testing::Test {
protected:
    // The raw pointer is taken before the move, because the credential store then owns the fake
    // and the local pointer is null. It stays usable as long as store lives. As calls is declared
    // before store, it is also destroyed after it.
    KeyringCredentialStoreTest() {
        auto recording = std::make_unique<RecordingSecretStore>(calls);
        secrets = recording.get();
        store = std::make_unique<KeyringCredentialStore>(std::move(recording));
    }
    std::vector<Call> calls;
    RecordingSecretStore* secrets = nullptr;
    std::unique_ptr<KeyringCredentialStore> store;
};

// Its account name would be "session@" and 600 letters, 608 bytes, which is over the limit of 513.
const std::string LONG_ORIGIN = "https://" + std::string(600, 'h');

TEST_F(KeyringCredentialStoreTest, OneItemPerTargetNamedByServiceAccountAndTarget) {
    ASSERT_TRUE(store->save_token("https://play.oakvale.example/", "tok-1"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "store");
    EXPECT_EQ(calls[0].query.schema, "org.oakvale.Session");
    // The comparison covers the order of the attributes as well as their values.
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"service", "Oakvale"},
        {"account", "session@play.oakvale.example"},
        {"target", "session@play.oakvale.example.Oakvale"}};
    EXPECT_EQ(calls[0].query.attributes, attributes);
    EXPECT_EQ(calls[0].label, "Oakvale session token");
    EXPECT_EQ(calls[0].secret, "tok-1");

    // The origin is written with one, no and three trailing slashes across the three calls. All
    // must lead to the same attributes, or a token saved under one spelling could not be found or
    // deleted under another.
    store->load_token("https://play.oakvale.example");
    store->delete_token("https://play.oakvale.example///");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].operation, "find");
    EXPECT_EQ(calls[2].operation, "remove");
    EXPECT_EQ(calls[1].query.attributes, attributes);
    EXPECT_EQ(calls[2].query.attributes, attributes);
}

TEST_F(KeyringCredentialStoreTest, LimitsAreCheckedBeforeTheStoreIsCalled) {
    // One unit over the limit: each ASCII letter is one UTF-16 code unit.
    const auto long_token = store->save_token("https://a.example", std::string(1281, 't'));
    ASSERT_FALSE(long_token);
    EXPECT_EQ(long_token.error().long_form(),
              "keyring: save the session: the token is longer than 1280 UTF-16 code units");
    // The byte FF occurs nowhere in valid UTF-8, so this text has no length in code units to
    // compare with the limit.
    const auto not_text = store->save_token("https://a.example", "t\xFF");
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().long_form(),
              "keyring: save the session: the token is not valid UTF-8");
    // A name that does not fit is returned as it is.
    const auto long_account = store->save_token(LONG_ORIGIN, "t");
    ASSERT_FALSE(long_account);
    EXPECT_EQ(long_account.error().long_form(), "the account name is longer than 513 bytes");
    // Loading has no error to return, so a name that does not fit reads as no token, and deleting
    // it passes silently.
    EXPECT_EQ(store->load_token(LONG_ORIGIN), std::nullopt);
    store->delete_token(LONG_ORIGIN);
    // None of the five calls above got as far as the secret store.
    EXPECT_TRUE(calls.empty());
}

TEST_F(KeyringCredentialStoreTest, StoreFailureIsTheCauseOfTheSaveError) {
    // A chain of two errors, to show that saving puts its own context in front and keeps both
    // messages behind it.
    secrets->outcome = fail(Error("cannot reach the Secret Service", Error("no answer")));
    const auto saved = store->save_token("https://a.example", "t");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().long_form(),
              "keyring: save the session: cannot reach the Secret Service: no answer");
    store->delete_token("https://a.example");  // silent
}

TEST_F(KeyringCredentialStoreTest, AnythingButANonEmptyTextReadsAsNoToken) {
    // In order: no item, an empty secret, a two-byte character cut short, and a failed lookup. The
    // caller cannot tell them apart.
    const std::vector<Result<std::optional<std::string>>> found = {
        std::optional<std::string>(),
        std::optional<std::string>(""),
        std::optional<std::string>("tok\xC3"),
        fail("cannot reach the Secret Service"),
    };
    for (const auto& value : found) {
        secrets->found = value;
        EXPECT_EQ(store->load_token("https://a.example"), std::nullopt);
    }
    // A complete three-byte character passes unchanged, so the cut-short case above is refused for
    // being invalid and not for being non-ASCII.
    secrets->found = std::optional<std::string>("tok-\xE2\x82\xAC");
    EXPECT_EQ(store->load_token("https://a.example"), "tok-\xE2\x82\xAC");
}

}  // namespace
}  // namespace ov
