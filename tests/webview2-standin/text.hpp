// Text and bytes as the stand-in hands them over: UTF-8 in its record, UTF-16 in COM strings
// (CoTaskMemAlloc, which the host frees with CoTaskMemFree).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ov::webview2_standin {

std::string utf8(const wchar_t* text);  // "" for null
std::wstring utf16(std::string_view text);

// Sets *out to a copy of `text` in memory of CoTaskMemAlloc.
HRESULT give_string(std::string_view text, LPWSTR* out);

std::string base64(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace ov::webview2_standin
