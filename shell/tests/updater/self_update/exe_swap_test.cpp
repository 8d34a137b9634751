/*
 * Checks how install_build puts a new build in the place of a running executable, and how
 * clean_old_build later removes what is left. The new bytes go to a file beside the executable,
 * the old build gets a second name or is moved aside, and the new file is then renamed into place.
 * The rename and link operations are passed in as functions, so tests can make a chosen step fail
 * or look at the folder before each one. After a failure the old build must still exist, normally
 * under its own path.
 */
#include "updater/self_update/exe_swap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

// An executable with the given bytes and the usual bits in a fresh folder.
fs::path make_executable(const test::TempDir& dir, std::string_view bytes,
                         std::string_view name = "ov-shell") {
    const fs::path exe = dir / name;
    test::write_file(exe, bytes);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return exe;
}

TEST(SwapFiles, ReplaceOrAddTheExtension) {
    // Only the last extension of the file name counts: the dot in the folder /a.b is not touched,
    // and the leading dot of .hidden starts a name, not an extension.
    const struct {
        fs::path executable, new_file, old_file;
    } cases[] = {
        {"/opt/ov/ov-shell", "/opt/ov/ov-shell.new", "/opt/ov/ov-shell.old"},
        {"C:/Games/shell.exe", "C:/Games/shell.new", "C:/Games/shell.old"},
        {"/a.b/ov-shell", "/a.b/ov-shell.new", "/a.b/ov-shell.old"},
        {"/x/.hidden", "/x/.hidden.new", "/x/.hidden.old"},
    };
    for (const auto& c : cases) {
        const SwapFiles files = swap_files(c.executable);
        EXPECT_EQ(files.new_file, c.new_file);
        EXPECT_EQ(files.old_file, c.old_file);
    }
}

TEST(InstallBuild, MovesTheNewBuildInAndTheOldOneAside) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "old build");
    // Longer than "new build", so leftover bytes would show if the file were overwritten without
    // being truncated.
    test::write_file(dir / "ov-shell.new", "stale new file from an interrupted update");
    // These bits lack execute permission. The installed file must end up with the executable's
    // bits, not with those of the stale file it was written over.
    fs::permissions(dir / "ov-shell.new", fs::perms::owner_read | fs::perms::owner_write);
    test::write_file(dir / "ov-shell.old", "stale old file");

    ASSERT_TRUE(install_build(exe, "new build"));
    EXPECT_EQ(test::read_file(exe), "new build");
    EXPECT_EQ(test::read_file(dir / "ov-shell.old"), "old build");
    EXPECT_FALSE(fs::exists(dir / "ov-shell.new"));
    EXPECT_EQ(fs::status(exe).permissions(),
              test::reported_permissions(fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec));
}

TEST(InstallBuild, ANewFileThatCannotBeWrittenLeavesTheExecutable) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "old build");
    // A folder at the new file's path makes the very first step fail, before the executable is
    // renamed or linked.
    fs::create_directory(dir / "ov-shell.new");
    const auto result = install_build(exe, "new build");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().long_form(), test::system_error_text(test::SystemError::is_a_folder));
    EXPECT_EQ(test::read_file(exe), "old build");
}

TEST(InstallBuild, ARunningExecutableThatCannotBeMovedAsideStaysAndTheNewFileToo) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "old build");
    // A folder with content can be neither replaced by a rename nor taken as the name of a link,
    // so the old build cannot be put aside either way.
    test::write_file(dir / "ov-shell.old" / "keep", "a folder in the old file's place");
    const auto result = install_build(exe, "new build");
    ASSERT_FALSE(result);
#ifdef _WIN32
    // Windows renames no file over a folder; a rename's error is the code's message.
    EXPECT_EQ(result.error().long_form(),
              "move the running exe aside: " +
                  test::system_error_code(test::SystemError::is_a_folder).message());
#else
    EXPECT_EQ(result.error().long_form(), "move the running exe aside: Is a directory");
#endif
    EXPECT_EQ(test::read_file(exe), "old build");
    // The written build stays beside the executable; the next install_build overwrites it, as the
    // first install test shows with a stale file.
    EXPECT_EQ(test::read_file(dir / "ov-shell.new"), "new build");
}

// Renames that work except for the given calls (counted from 1), which fail with EACCES.
ReplacingRename failing_on(std::vector<int> calls) {
    // The list is captured by value because the returned function outlives the parameter, and the
    // lambda is mutable so that the count survives between calls. A failing call renames nothing:
    // with {2} the first call works, the second fails and the third works again.
    return [calls, count = 0](const fs::path& from, const fs::path& to) mutable {
        if (std::ranges::find(calls, ++count) != calls.end())
            return std::make_error_code(std::errc::permission_denied);
        return rename_replacing(from, to);
    };
}

// A file system without hard links.
std::error_code no_links(const fs::path&, const fs::path&) {
    // Passed as the link step, it forces install_build onto the path that moves the executable
    // aside by a rename.
    return std::make_error_code(std::errc::operation_not_permitted);
}

TEST(InstallBuild, TheExecutablesPathHoldsAWholeBuildBeforeEveryStep) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "old build");
    std::vector<std::string> seen;  // the executable's bytes before each link and rename
    // A missing executable is recorded as "(none)" instead of being read, so a gap between two
    // steps appears in the list.
    const auto look = [&] { seen.push_back(fs::exists(exe) ? test::read_file(exe) : "(none)"); };
    const ReplacingRename rename = [&](const fs::path& from, const fs::path& to) {
        look();
        return rename_replacing(from, to);
    };
    const FileLink link = [&](const fs::path& existing, const fs::path& name) {
        look();
        return link_file(existing, name);
    };
    ASSERT_TRUE(install_build(exe, "new build", rename, link));
    // The wrappers look only before a step, so the state after the last one has to be recorded
    // here.
    look();
#ifdef _WIN32
    // Before the link (which Windows never makes), the move aside, the move in, and after: the
    // one instant without a build is between the two renames.
    EXPECT_EQ(seen, (std::vector<std::string>{"old build", "old build", "(none)", "new build"}));
#else
    // Before the link, before the rename and after it. The link gives the old build a second name
    // while its path stays in use, and a single rename then replaces the old build with the new
    // one, so there is no gap.
    EXPECT_EQ(seen, (std::vector<std::string>{"old build", "old build", "new build"}));
#endif
    EXPECT_EQ(test::read_file(dir / "ov-shell.old"), "old build");
}

TEST(InstallBuild, ANewFileThatCannotBeMovedInLeavesTheOldBuildInPlace) {
    // With a link, moving the new file in is the first rename. Without one, the first moves the
    // old build aside, the second is the failing move in, and the third, which is allowed to work,
    // brings the old build back.
    const struct {
        const char* name;
        FileLink link;
        std::vector<int> failing;  // the rename calls that fail
    } cases[] = {
#ifdef _WIN32
        // Windows gives the running executable no second name: it is moved aside and back.
        {"no second name on Windows", link_file, {2}},
#else
        {"linked", link_file, {1}},
#endif
        {"moved aside and back", no_links, {2}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path exe = make_executable(dir, "old build");
        const auto result = install_build(exe, "new build", failing_on(c.failing), c.link);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().long_form(), "move the new exe in: Permission denied") << c.name;
        EXPECT_EQ(test::read_file(exe), "old build") << c.name;
        // The old file's name must be gone on both paths, whether it was an extra link or the
        // executable moved aside.
        EXPECT_FALSE(fs::exists(dir / "ov-shell.old")) << c.name;
        EXPECT_EQ(test::read_file(dir / "ov-shell.new"), "new build") << c.name;
    }
}

TEST(InstallBuild, WithoutHardLinksTheExecutableIsMovedAside) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "old build");
    // The real rename is used here, so this is the successful run of the path whose failures are
    // forced in the tests around it.
    ASSERT_TRUE(install_build(exe, "new build", rename_replacing, no_links));
    EXPECT_EQ(test::read_file(exe), "new build");
    EXPECT_EQ(test::read_file(dir / "ov-shell.old"), "old build");
    EXPECT_FALSE(fs::exists(dir / "ov-shell.new"));
}

TEST(InstallBuild, AFailedRestoreLeavesTheOldBuildAsTheOldFile) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "old build");
    // Call 2 moves the new build in and call 3 would restore the old one. With both failing, the
    // error is still that of the move in, the cause of the trouble, not that of the restore.
    const auto result = install_build(exe, "new build", failing_on({2, 3}), no_links);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().long_form(), "move the new exe in: Permission denied");
    // The one outcome in these tests that leaves no file at the executable's path; the old build
    // survives only under its .old name.
    EXPECT_FALSE(fs::exists(exe));
    EXPECT_EQ(test::read_file(dir / "ov-shell.old"), "old build");
}

TEST(InstallBuild, AnExecutableNamedLikeItsSwapFileIsLeftAlone) {
    // For shell.new the derived new file is the executable itself, so writing the build would
    // overwrite the running one. For shell.old the derived old file is the executable, which
    // clean_old_build would then delete.
    for (const char* name : {"shell.new", "shell.old"}) {
        test::TempDir dir;
        const fs::path exe = make_executable(dir, "old build", name);
        EXPECT_FALSE(install_build(exe, "new build")) << name;
        EXPECT_EQ(test::read_file(exe), "old build") << name;
        clean_old_build(exe);
        EXPECT_TRUE(fs::exists(exe)) << name;
    }
}

TEST(CleanOldBuild, DeletesTheOldFileAndIgnoresEveryFailure) {
    test::TempDir dir;
    const fs::path exe = make_executable(dir, "running build");
    test::write_file(dir / "ov-shell.old", "previous build");
    clean_old_build(exe);
    EXPECT_FALSE(fs::exists(dir / "ov-shell.old"));
    EXPECT_TRUE(fs::exists(exe));
    clean_old_build(exe);                    // nothing there
    clean_old_build(dir / "missing" / "x");  // no such folder
    // The folder is not empty, so a plain delete fails on it. The content must survive, which
    // rules out a recursive delete.
    test::write_file(dir / "ov-shell.old" / "keep", "a folder that cannot be deleted");
    clean_old_build(exe);
    EXPECT_TRUE(fs::exists(dir / "ov-shell.old" / "keep"));
}

}  // namespace
}  // namespace ov
