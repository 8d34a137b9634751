// The Credential Manager record of a kept session token: its fields, and how a blob that the
// shell did not write reads.
#include "platform/secret_store.hpp"

#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows/win_text.hpp"

namespace ov::platform {
namespace {

SecretQuery query_for(const std::string& target, const std::string& account) {
    return {"org.oakvale.Session",
            {{"service", "Oakvale"}, {"account", account}, {"target", target}}};
}

struct CredentialFree {
    void operator()(PCREDENTIALW credential) const { ::CredFree(credential); }
};

// Writes a generic credential whose blob is these bytes, as another program could.
void write_raw(const std::wstring& target, const std::string& blob) {
    std::wstring name = target;
    std::string bytes = blob;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(bytes.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(::CredWriteW(&credential, 0)) << last_windows_error().long_form();
}

TEST(CredentialManager, TheRecordHoldsExactlyTheFieldsOfAKeptToken) {
    const auto store = make_secret_store();
    const std::string target = "session@record.test.Oakvale";
    ASSERT_TRUE(store->store(query_for(target, "session@record.test"), "Oakvale session token",
                             "t\xc3\xb6ken"));

    PCREDENTIALW raw = nullptr;
    ASSERT_TRUE(::CredReadW(wide_text(target).c_str(), CRED_TYPE_GENERIC, 0, &raw));
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(std::wstring(credential->TargetName), wide_text(target));
    EXPECT_EQ(std::wstring(credential->UserName), L"session@record.test");
    EXPECT_EQ(std::wstring(credential->Comment), L"Oakvale session token");
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(credential->Flags, 0u);
    EXPECT_EQ(credential->AttributeCount, 0u);
    EXPECT_TRUE(credential->TargetAlias == nullptr || *credential->TargetAlias == L'\0');
    // UTF-16 little-endian code units, no terminating zero.
    const std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                           credential->CredentialBlobSize);
    EXPECT_EQ(blob, std::string("t\0\xf6\0k\0e\0n\0", 10));
    EXPECT_TRUE(store->remove(query_for(target, "session@record.test")));
}

TEST(CredentialManager, StoresReplacesFindsAndRemoves) {
    const auto store = make_secret_store();
    const auto query = query_for("session@cycle.test.Oakvale", "session@cycle.test");
    ASSERT_TRUE(store->remove(query));  // nothing there is no error
    const auto before = store->find(query);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, std::optional<std::string>());
    ASSERT_TRUE(store->store(query, "comment", "first"));
    ASSERT_TRUE(store->store(query, "comment", "second"));
    const auto stored = store->find(query);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, std::optional<std::string>("second"));
    ASSERT_TRUE(store->remove(query));
    const auto removed = store->find(query);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, std::optional<std::string>());
}

TEST(CredentialManager, ABlobThatIsNotUtf16ReadsAsNone) {
    const auto store = make_secret_store();
    struct Case {
        const char* name;
        std::string blob;
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"odd length", std::string("a\0b", 3), std::nullopt},
        {"an unpaired surrogate", std::string("\x00\xd8", 2), std::nullopt},
        {"empty", "", std::string()},
        {"a pair", std::string("\x3c\xd8\x33\xdf", 4), std::string("\xf0\x9f\x8c\xb3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_raw(L"session@blob.test.Oakvale", c.blob);
        const auto found = store->find(query_for("session@blob.test.Oakvale", "session@blob.test"));
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, c.read);
    }
    EXPECT_TRUE(store->remove(query_for("session@blob.test.Oakvale", "session@blob.test")));
}

}  // namespace
}  // namespace ov::platform
