#include "platform/secret_store.hpp"

#include <windows.h>

#include <wincred.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

struct CredentialFree {
    void operator()(PCREDENTIALW credential) const { ::CredFree(credential); }
};

std::string attribute(const SecretQuery& query, std::string_view name) {
    const auto found =
        std::ranges::find(query.attributes, name, &std::pair<std::string, std::string>::first);
    return found == query.attributes.end() ? std::string() : found->second;
}

// The blob's UTF-16 code units as UTF-8; nothing when its length is odd or the units are not
// valid UTF-16 (an unpaired surrogate).
std::optional<std::string> decode_blob(const BYTE* blob, DWORD size) {
    if (size % 2 != 0) return std::nullopt;
    std::wstring units(size / 2, L'\0');
    if (size > 0) std::memcpy(units.data(), blob, size);
    if (units.empty()) return std::string();
    const int length = static_cast<int>(units.size());
    const int count = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), length,
                                            nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::nullopt;
    return utf8_text(units);
}

class CredentialManagerStore final : public SecretStore {
public:
    Result<std::optional<std::string>> find(const SecretQuery& query) override {
        const std::wstring target = wide_text(attribute(query, "target"));
        PCREDENTIALW raw = nullptr;
        if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
            if (::GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
            return fail(last_windows_error().with_context("read the credential"));
        }
        const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
        return decode_blob(credential->CredentialBlob, credential->CredentialBlobSize);
    }

    Result<void> store(const SecretQuery& query, std::string_view label,
                       std::string_view secret) override {
        std::wstring target = wide_text(attribute(query, "target"));
        std::wstring account = wide_text(attribute(query, "account"));
        std::wstring comment = wide_text(label);
        std::wstring alias;
        std::wstring blob = wide_text(secret);
        CREDENTIALW credential{};
        credential.Flags = 0;
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.Comment = comment.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.AttributeCount = 0;
        credential.Attributes = nullptr;
        credential.TargetAlias = alias.data();
        credential.UserName = account.data();
        if (!::CredWriteW(&credential, 0)) return fail(last_windows_error());
        return {};
    }

    Result<void> remove(const SecretQuery& query) override {
        const std::wstring target = wide_text(attribute(query, "target"));
        if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) &&
            ::GetLastError() != ERROR_NOT_FOUND)
            return fail(last_windows_error().with_context("delete the credential"));
        return {};
    }
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store() {
    return std::make_unique<CredentialManagerStore>();
}

}  // namespace ov::platform
