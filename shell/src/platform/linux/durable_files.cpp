#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/durable_files.hpp"
#include "platform/linux/fd_writes.hpp"

namespace ov::platform {

namespace {

// The result of a call that returned `status`, read while its errno is still set.
Result<void> call_result(int status) {
    return status == 0 ? Result<void>{} : fail(system_error(errno));
}

// `result`, or the close's failure when it was a success.
Result<void> close_after(int fd, Result<void> result) {
    if (::close(fd) != 0 && result) result = fail(system_error(errno));
    return result;
}

}  // namespace

Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    // The write's own error is kept as it is.
    Result<void> written = write_all(fd, bytes);
    if (written) written = call_result(::fsync(fd));
    return close_after(fd, std::move(written));
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    return close_after(fd, call_result(::fsync(fd)));
}

Result<void> sync_file_system(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    return close_after(fd, call_result(::syncfs(fd)));
}

}  // namespace ov::platform
