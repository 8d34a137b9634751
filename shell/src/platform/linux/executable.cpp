#include "platform/executable.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

extern char** environ;

namespace ov::platform {

namespace {

Error system_error(int code) {
    return Error(std::generic_category().message(code));
}

Result<std::filesystem::path> resolve_running_executable() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) return fail(system_error(errno).with_context("resolve /proc/self/exe"));
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(target);
        }
        target.resize(target.size() * 2);
    }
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

}  // namespace

Result<std::filesystem::path> running_executable() {
    static const Result<std::filesystem::path> path = resolve_running_executable();
    return path;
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

Result<void> start_program(const std::filesystem::path& program,
                           std::span<const std::string> args) {
    std::vector<std::string> strings{program.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec of the program as its result.
    const int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return fail(system_error(rc));
    return {};
}

}  // namespace ov::platform
