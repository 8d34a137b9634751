#include "platform/replaceable.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace ov::platform {

bool can_replace_executable(const std::filesystem::path& executable) {
    // The effective ids, as the kernel checks them when the files are created; a read-only
    // mount or an immutable folder fails even for root.
    const std::filesystem::path folder = executable.parent_path();
    return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) ==
           0;
}

}  // namespace ov::platform
