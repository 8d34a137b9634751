/*
 * Converts text between UTF-8 and UTF-16 and turns byte ranges into base64 or a SHA-256 hex digest
 * by way of Win32 calls. give_string builds on utf16 to fill COM out-parameters. The functions
 * share no state, and base64 and sha256_hex report failure through the string itself: empty for
 * the one, "unavailable" for the other.
 */
#include "text.hpp"

#include <bcrypt.h>
#include <objbase.h>
#include <wincrypt.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace ov::webview2_standin {

std::string utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // Length -1 makes the count include the terminator: "ab" gives 3, so the string holds 2. A
    // failed call gives 0 and an empty result.
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring utf16(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
    return result;
}

HRESULT give_string(std::string_view text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const std::wstring wide = utf16(text);
    // One extra wchar_t carries the terminator that c_str() supplies.
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, wide.c_str(), bytes);
    return S_OK;
}

std::string base64(std::string_view bytes) {
    if (bytes.empty()) return {};
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const auto length = static_cast<DWORD>(bytes.size());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!::CryptBinaryToStringA(data, length, flags, nullptr, &size)) return {};
    std::string result(size, '\0');
    if (!::CryptBinaryToStringA(data, length, flags, result.data(), &size)) return {};
    // The sizing call counts the terminator and the second call does not: 3 input bytes give 5,
    // then 4, so the spare character is cut off here.
    result.resize(size);
    return result;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Each step runs only if the one before succeeded, so a failure falls through to the cleanup
    // below.
    bool done = BCRYPT_SUCCESS(
        ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    done = done && BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    done =
        done && BCRYPT_SUCCESS(::BCryptHashData(hash, data, static_cast<ULONG>(bytes.size()), 0));
    done = done && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), digest.size(), 0));
    // Handles still null were never opened; the hash goes before the algorithm it was created
    // from.
    if (hash) ::BCryptDestroyHash(hash);
    if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done) return "unavailable";
    std::string hex;
    for (const unsigned char byte : digest) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

}  // namespace ov::webview2_standin
