#include "platform/linux/fd_writes.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ov::platform {

Error system_error(int code) {
    return Error(std::generic_category().message(code));
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace ov::platform
