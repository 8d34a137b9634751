#include "platform/windows/unflushed_files.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

// Past this many, the oldest is flushed at once: a run that never asks for a flush keeps no
// more handles than this.
constexpr std::size_t MOST_KEPT = 4096;

std::mutex kept_mutex;
std::vector<HANDLE> kept;            // guarded by kept_mutex
std::optional<Error> early_failure;  // of a flush made early, for the next flush to report

Result<void> flush_and_close(HANDLE handle) {
    Result<void> result;
    if (!::FlushFileBuffers(handle)) result = fail(last_windows_error());
    ::CloseHandle(handle);
    return result;
}

}  // namespace

void keep_unflushed(HANDLE handle) {
    HANDLE oldest = nullptr;
    {
        const std::lock_guard lock(kept_mutex);
        if (kept.size() >= MOST_KEPT) {
            oldest = kept.front();
            kept.erase(kept.begin());
        }
        kept.push_back(handle);
    }
    if (oldest == nullptr) return;
    if (auto flushed = flush_and_close(oldest); !flushed) {
        const std::lock_guard lock(kept_mutex);
        if (!early_failure) early_failure = flushed.error();
    }
}

Result<void> flush_unflushed() {
    std::vector<HANDLE> handles;
    Result<void> result;
    {
        const std::lock_guard lock(kept_mutex);
        handles.swap(kept);
        if (early_failure) result = fail(*std::exchange(early_failure, std::nullopt));
    }
    for (const HANDLE handle : handles)
        if (auto flushed = flush_and_close(handle); !flushed && result) result = flushed;
    return result;
}

}  // namespace ov::platform
