#include "platform/executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/linux/fd_writes.hpp"

namespace ov::platform {

namespace {

Result<std::filesystem::path> resolve_running_executable() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) return fail(system_error(errno).with_context("resolve /proc/self/exe"));
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(target);
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

Result<std::filesystem::path> running_executable() {
    static const Result<std::filesystem::path> path = resolve_running_executable();
    return path;
}

}  // namespace ov::platform
