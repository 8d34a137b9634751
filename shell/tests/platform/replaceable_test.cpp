#include "platform/replaceable.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

// The ids of a player when the tests run as root, who may write into any folder.
constexpr uid_t PLAYER = 65534;

// The check as a player makes it: in a child process that drops root first.
bool player_can_replace(const fs::path& executable) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(PLAYER) != 0 || ::setuid(PLAYER) != 0)) ::_exit(2);
        ::_exit(platform::can_replace_executable(executable) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "cannot drop root";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder of the player's own, holding an executable.
void give_to_player(const fs::path& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), PLAYER, PLAYER), 0) << path;
    }
}

TEST(CanReplaceExecutable, OnlyInAFolderTheProcessMayWrite) {
    test::TempDir dir;
    give_to_player(dir.path());
    struct Case {
        const char* name;
        fs::perms folder;
        bool replaceable;
    };
    const fs::perms read_and_enter = fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;
    for (const Case& c : {Case{"own", read_and_enter | fs::perms::owner_write, true},
                          Case{"read-only", read_and_enter, false}}) {
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        give_to_player(folder);
        test::write_file(folder / "ov-shell", "build");
        fs::permissions(folder, c.folder);
        EXPECT_EQ(player_can_replace(folder / "ov-shell"), c.replaceable) << c.name;
    }
    EXPECT_FALSE(player_can_replace(dir / "missing" / "ov-shell"));
}

// Writes a whole small text into a file of /proc; false when it cannot.
bool write_proc(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// The check made by the owner of a folder of the system's: in a child process that becomes root
// of a user namespace of its own (mapped to the test's user) with a private mount table, where
// an empty file system of its own lies over the folder. Exits 3 when the namespace is refused.
bool owner_can_replace(const fs::path& folder_of_the_system) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool isolated =
            ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
            write_proc("/proc/self/setgroups", "deny") &&
            write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
            write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", folder_of_the_system.c_str(), "tmpfs", 0, nullptr) == 0;
        if (!isolated) ::_exit(3);
        const fs::path executable = folder_of_the_system / "ov-shell";
        const int fd = ::open(executable.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
        if (fd < 0 || ::access(folder_of_the_system.c_str(), W_OK) != 0) ::_exit(3);
        ::close(fd);
        ::_exit(platform::can_replace_executable(executable) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3)
        << "cannot make a private folder of its own at " << folder_of_the_system;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root may write /usr, and so would replace a file that the package manager put there. Where the
// executable lives decides, not who runs it.
TEST(CanReplaceExecutable, NeverBelowUsrEvenForTheFoldersOwner) {
    test::TempDir dir;
    struct Case {
        fs::path folder;
        bool replaceable;
    };
    for (const Case& c : {Case{"/usr/local", false}, Case{dir.path(), true}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(owner_can_replace(c.folder), c.replaceable);
    }
}

TEST(CanReplaceExecutable, NotInAFolderOfTheSystemsForAPlayer) {
    if (::geteuid() != 0 && ::access("/usr/bin", W_OK) == 0) GTEST_SKIP() << "/usr/bin is ours";
    EXPECT_FALSE(player_can_replace("/usr/bin/env"));
}

}  // namespace
}  // namespace ov
