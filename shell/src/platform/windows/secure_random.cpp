#include "platform/secure_random.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <climits>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng, the generator under every other one of Windows 10 and later, from
// bcryptprimitives.dll; none on older systems and under Wine 8.
ProcessPrngFunction process_prng() {
    static const ProcessPrngFunction function = [] {
        const HMODULE module =
            ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return ProcessPrngFunction{};
        return reinterpret_cast<ProcessPrngFunction>(
            reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
    }();
    return function;
}

}  // namespace

Result<void> secure_random(std::span<unsigned char> bytes) {
    if (const auto prng = process_prng(); prng != nullptr) {
        if (prng(bytes.data(), bytes.size())) return {};
    }
    while (!bytes.empty()) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), ULONG_MAX));
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, bytes.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            return fail(windows_error(::RtlNtStatusToDosError(status))
                            .with_context("the secure random generator is not available"));
        bytes = bytes.subspan(chunk);
    }
    return {};
}

}  // namespace ov::platform
