#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.hpp"

namespace ov::platform {

namespace {

Error system_error(int code) {
    return Error(std::generic_category().message(code));
}

Result<void> write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

Result<void> write_and_close(int fd, std::string_view bytes) {
    auto result = write_all(fd, bytes);
    if (::close(fd) != 0 && result) result = fail(system_error(errno));
    return result;
}

}  // namespace

Result<void> append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    auto result = write_all(fd, bytes);
    ::close(fd);
    return result;
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    struct stat info {};
    const std::size_t expected =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // One byte more than the expected size, so that the end is seen without growing.
    std::string content(expected + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return fail(system_error(code));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    content.resize(used);
    return content;
}

Result<void> create_private_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(system_error(errno));
    // The creation mode is reduced by the umask; the owner's read and write must stay.
    if (::fchmod(fd, 0600) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(system_error(code));
    }
    return write_and_close(fd, bytes);
}

}  // namespace ov::platform
