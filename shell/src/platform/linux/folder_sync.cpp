#include "platform/folder_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ov::platform {

Result<void> sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(std::generic_category().message(errno));
    Result<void> result;
    if (::fsync(fd) != 0) result = fail(std::generic_category().message(errno));
    ::close(fd);
    return result;
}

}  // namespace ov::platform
