#include "platform/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace ov::platform {

Result<void> secure_random(std::span<unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error(std::generic_category().message(errno))
                            .with_context("the secure random generator is not available"));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

}  // namespace ov::platform
