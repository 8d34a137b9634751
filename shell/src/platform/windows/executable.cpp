#include "platform/executable.hpp"

#include <string>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

Result<std::filesystem::path> resolve_running_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return fail(last_windows_error().with_context("find the running executable"));
        // A path that filled the buffer may have been cut short.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

Result<std::filesystem::path> running_executable() {
    static const Result<std::filesystem::path> path = resolve_running_executable();
    return path;
}

}  // namespace ov::platform
