#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/durable_files.hpp"

namespace ov::platform {

namespace {

Error system_error(int code) {
    return Error(std::generic_category().message(code));
}

// Runs flush on a descriptor of the path opened with the flags, then closes it.
template <class Flush>
Result<void> with_descriptor(const std::filesystem::path& path, int flags, Flush&& flush) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    Result<void> result = flush(fd) == 0 ? Result<void>{} : fail(system_error(errno));
    if (::close(fd) != 0 && result) result = fail(system_error(errno));
    return result;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

Result<void> write_durable_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    Result<void> result =
        write_all(fd, bytes) == 0 && ::fsync(fd) == 0 ? Result<void>{} : fail(system_error(errno));
    if (::close(fd) != 0 && result) result = fail(system_error(errno));
    return result;
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    return with_descriptor(folder, O_RDONLY | O_DIRECTORY, [](int fd) { return ::fsync(fd); });
}

Result<void> sync_file_system(const std::filesystem::path& path) {
    return with_descriptor(path, O_RDONLY, [](int fd) { return ::syncfs(fd); });
}

}  // namespace ov::platform
