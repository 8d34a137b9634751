#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "platform/linux/fd_writes.hpp"

namespace ov::platform {

namespace {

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

Result<InputFile> InputFile::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0 && info.st_size > 0;
    return InputFile(fd, sized ? static_cast<std::uint64_t>(info.st_size) : 0);
}

InputFile::InputFile(InputFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_size(other.m_size) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
        m_size = other.m_size;
    }
    return *this;
}

InputFile::~InputFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

Result<std::size_t> InputFile::read(std::span<char> into) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(system_error(errno));
    }
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
    std::string content;
    if (auto read = read_whole_file_into(file, content); !read) return fail(read.error());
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

Result<void> write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    return write_and_close(fd, bytes);
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::filesystem::file_type entry_type(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type();
}

void remove_tree(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

Result<void> write_executable(const std::filesystem::path& file, std::string_view bytes,
                              const std::filesystem::path& like) {
    struct stat like_status {};
    if (::stat(like.c_str(), &like_status) != 0) return fail(system_error(errno));
    const mode_t mode = like_status.st_mode & 07777;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail(system_error(errno));
    // A file that was already there keeps its own bits through O_CREAT: set them explicitly.
    Result<void> result =
        ::fchmod(fd, mode) == 0 ? write_all(fd, bytes) : fail(system_error(errno));
    if (result && ::fsync(fd) != 0) result = fail(system_error(errno));
    if (::close(fd) != 0 && result) result = fail(system_error(errno));
    return result;
}

}  // namespace ov::platform
