#include "platform/replaceable.hpp"

#include <fcntl.h>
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

// The check made by the owner of a folder of the system's: as root of a user namespace of its
// own with a private mount table, where an empty file system of its own lies over the folder.
bool owner_can_replace(const fs::path& folder_of_the_system) {
    constexpr int NOT_MADE = 3;
    const auto status = test::run_with_private_mounts([&] {
        if (::mount("tmpfs", folder_of_the_system.c_str(), "tmpfs", 0, nullptr) != 0)
            return NOT_MADE;
        const fs::path executable = folder_of_the_system / "ov-shell";
        const int fd = ::open(executable.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
        if (fd < 0 || ::access(folder_of_the_system.c_str(), W_OK) != 0) return NOT_MADE;
        ::close(fd);
        return platform::can_replace_executable(executable) ? 0 : 1;
    });
    EXPECT_TRUE(status && *status != NOT_MADE)
        << "cannot make a private folder of its own at " << folder_of_the_system;
    return status == 0;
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
