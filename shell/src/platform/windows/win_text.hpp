#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.hpp"

// The one place where the Windows layer turns UTF-8 into UTF-16 and back, and words the
// system's errors.
namespace ov::platform {

// UTF-16 of UTF-8 text; invalid sequences become U+FFFD.
std::wstring wide_text(std::string_view utf8);
// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf8_text(std::wstring_view utf16);

// The system's text for a Windows error code, with the code: "Access is denied. (error 5)".
Error windows_error(DWORD code);
// windows_error of GetLastError(), read before anything else can change it.
Error last_windows_error();

// A handle closed when it goes; INVALID_HANDLE_VALUE and null both count as none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE);
    HANDLE get() const { return m_handle; }
    explicit operator bool() const {
        return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr;
    }
    HANDLE release();

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

}  // namespace ov::platform
