#include "platform/replaceable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace ov::platform {

namespace {

// /usr holds the programs of the system: a package's (the .deb puts the shell in /usr/games)
// or the administrator's (/usr/local). Only whoever put a file there replaces it; the folder's
// rights cannot tell, since root may write it. The real path counts, so that no link leads the
// rule astray; a path that cannot be resolved counts as the system's.
bool in_system_programs(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
    if (error || !real.is_absolute()) return true;
    auto part = real.begin();
    return ++part != real.end() && *part == "usr";
}

}  // namespace

bool can_replace_executable(const std::filesystem::path& executable) {
    std::filesystem::path folder = executable.parent_path();
    if (folder.empty()) folder = ".";
    if (in_system_programs(folder)) return false;
    // The effective ids, as the kernel checks them when the files are created; a read-only
    // mount or an immutable folder fails even for root.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace ov::platform
