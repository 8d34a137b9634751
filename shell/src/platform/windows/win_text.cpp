#include "platform/windows/win_text.hpp"

#include <fmt/format.h>

#include <climits>
#include <utility>

namespace ov::platform {

std::wstring wide_text(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int length = static_cast<int>(utf8.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), count);
    return text;
}

std::string utf8_text(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) return {};
    const int length = static_cast<int>(utf16.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), count, nullptr, nullptr);
    return text;
}

Error windows_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? utf8_text(std::wstring_view(buffer, length)) : "";
    if (buffer != nullptr) ::LocalFree(buffer);
    // The system's texts end in a full stop and a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) return Error(fmt::format("error {}", code));
    return Error(fmt::format("{} (error {})", text, code));
}

Error last_windows_error() {
    return windows_error(::GetLastError());
}

void UniqueHandle::reset(HANDLE handle) {
    if (*this) ::CloseHandle(m_handle);
    m_handle = handle;
}

HANDLE UniqueHandle::release() {
    return std::exchange(m_handle, INVALID_HANDLE_VALUE);
}

}  // namespace ov::platform
