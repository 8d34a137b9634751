#include "platform/executable.hpp"

#include <spawn.h>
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

}  // namespace

Result<std::filesystem::path> running_executable() {
    static const Result<std::filesystem::path> path = resolve_running_executable();
    return path;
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
