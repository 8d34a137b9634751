#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "package_support.hpp"

namespace ov::package {
namespace {

namespace fs = std::filesystem;

// A channel whose release names another build than the packaged one (the unstripped build of
// this tree) and one asset file.
fs::path publish_channel(const fs::path& dir) {
    test::write_file(dir / "assets/maps/town.bin", "the town of Oakvale\n");
    const auto published = test::run_program(
        test::built_program("ov-release"),
        {"publish", (dir / "channel").string(), "--key", OV_SOURCE_DIR "/devsite/dev-release.key",
         "--version", "0.33.99", "--assets", (dir / "assets").string(), "--build",
         test::built_program("ov-shell").string(), "--level", "1"});
    EXPECT_EQ(published.status, 0) << published.err;
    return dir / "channel";
}

void chown_to_player(const fs::path& path) {
    if (running_as_root()) {
        ASSERT_EQ(::chown(path.c_str(), PLAYER, PLAYER), 0) << path;
    }
}

// Runs the shell as a player would: as an unprivileged user when the tests run as root.
test::ProgramResult run_as_player(const fs::path& shell, const std::vector<std::string>& args) {
    if (!running_as_root()) return test::run_program(shell, args);
    std::vector<std::string> all{"--reuid=" + std::to_string(PLAYER),
                                 "--regid=" + std::to_string(PLAYER), "--clear-groups", "--",
                                 shell.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run("setpriv", all);
}

// Runs the shell as the .deb's /usr/games/ov-shell, started by the owner of that folder: root of a
// user namespace of the test's user, whose private mount table lays the unpacked folder over
// /usr/games. Such a user may write the folder, as root may write the real one.
test::ProgramResult run_at_usr_games(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--user",
                                 "--map-root-user",
                                 "--mount",
                                 "--",
                                 "sh",
                                 "-c",
                                 R"(mount --bind "$0" /usr/games && exec /usr/games/ov-shell "$@")",
                                 folder.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run("unshare", all);
}

bool has_line(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST(SystemInstall, AShellThatCannotWriteItsFolderDownloadsNoBuildButSyncsTheAssets) {
    struct Case {
        const char* name;
        bool players_folder;  // the player owns the shell's folder (the per-user install)
        bool at_usr_games;    // run as /usr/games/ov-shell by the folder's owner
    };
    for (const Case& c : {Case{"system-wide", false, false}, Case{"per-user", true, false},
                          Case{"system-wide, run by its folder's owner", false, true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        const fs::path channel = publish_channel(dir.path());
        const fs::path shell = unpack_deb(dir / "root");
        const fs::path folder = shell.parent_path();
        if (c.players_folder) chown_to_player(folder);
        // Without root, the folder is only unwritable when its owner takes the right away.
        if (!c.players_folder && !c.at_usr_games && !running_as_root())
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        fs::create_directories(dir / "data");
        if (!c.at_usr_games) chown_to_player(dir / "data");
        const std::string packaged = test::read_file(shell);

        const std::vector<std::string> args{"--channel", channel.string(), "--data",
                                            (dir / "data").string(), "--update-only"};
        const auto result =
            c.at_usr_games ? run_at_usr_games(folder, args) : run_as_player(shell, args);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        const auto log = test::read_lines(dir / "data/shell.log");
        EXPECT_TRUE(has_line(log, "assets: 1 listed, 1 checked, 1 downloaded")) << result.out;
        EXPECT_EQ(test::read_file(dir / "data/assets/maps/town.bin"), "the town of Oakvale\n");
        if (c.players_folder) {
            EXPECT_TRUE(has_line(log, "app: installed 0.33.99 (full ")) << result.out;
            EXPECT_NE(test::read_file(shell), packaged);
            continue;
        }
        EXPECT_TRUE(has_line(log,
                             "app: 0.33.99 is available; this install is managed by the "
                             "system and is not updated here"))
            << result.out;
        EXPECT_FALSE(has_line(log, "app: installed")) << result.out;
        EXPECT_FALSE(has_line(log, "update: ")) << result.out;
        // The line logged before any download of a build.
        EXPECT_FALSE(std::ranges::any_of(log, [](const std::string& l) {
            return l.starts_with("app: ") && l.find(" -> ") != std::string::npos;
        })) << result.out;
        EXPECT_EQ(tree(folder), std::set<std::string>{"ov-shell"});
        EXPECT_EQ(test::read_file(shell), packaged);
    }
}

}  // namespace
}  // namespace ov::package
