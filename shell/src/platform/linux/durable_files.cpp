#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/durable_files.hpp"
#include "platform/linux/fd_writes.hpp"

namespace ov::platform {

namespace {

// The result of a call that returned `status` (errno set when it is not 0), closing fd after it.
Result<void> close_after(int fd, int status) {
    Result<void> result = status == 0 ? Result<void>{} : fail(system_error(errno));
    if (::close(fd) != 0 && result) result = fail(system_error(errno));
    return result;
}

}  // namespace

Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    const int status = write_all(fd, bytes) ? ::fsync(fd) : -1;
    return close_after(fd, status);
}

Result<void> sync_file_system(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    return close_after(fd, ::syncfs(fd));
}

}  // namespace ov::platform
