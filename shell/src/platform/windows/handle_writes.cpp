#include "platform/windows/handle_writes.hpp"

#include <algorithm>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

Result<void> write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return fail(last_windows_error());
        bytes.remove_prefix(written);
    }
    return {};
}

Result<HANDLE> open_shared(const std::filesystem::path& file, DWORD access, DWORD disposition,
                           DWORD flags) {
    const HANDLE handle =
        ::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_windows_error());
    return handle;
}

}  // namespace ov::platform
