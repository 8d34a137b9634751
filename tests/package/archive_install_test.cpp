/*
 * Runs the archive's install script on temporary home folders and compares the names below them
 * before and after. The tests unpack the archive, point HOME and XDG_DATA_HOME at their own
 * folders, install, look at the result and uninstall again. installed_names is the full list of
 * what may appear, so a file added to the package has to be added there too. The first test starts
 * from a home already in use, the second from an empty one with a separate data folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "core/build_info.hpp"
#include "package_support.hpp"

namespace ov::package {
namespace {

namespace fs = std::filesystem;

// What the install adds to a home that already has a data folder and an application menu.
std::set<std::string> installed_names() {
    const std::string id = APP_ID;
    // Paths are relative to the home, and folders end in a slash. The folders .local/,
    // .local/share/ and .local/share/applications/ are left out because the test's own files
    // create them before the install.
    return {".local/lib/",
            ".local/lib/oakvale/",
            ".local/lib/oakvale/ov-shell",
            ".local/lib/oakvale/install",
            ".local/lib/oakvale/installed-dirs",
            ".local/share/applications/" + id + ".desktop",
            ".local/share/metainfo/",
            ".local/share/metainfo/" + id + ".metainfo.xml",
            ".local/share/icons/",
            ".local/share/icons/hicolor/",
            ".local/share/icons/hicolor/48x48/",
            ".local/share/icons/hicolor/48x48/apps/",
            ".local/share/icons/hicolor/48x48/apps/" + id + ".png",
            ".local/share/icons/hicolor/128x128/",
            ".local/share/icons/hicolor/128x128/apps/",
            ".local/share/icons/hicolor/128x128/apps/" + id + ".png",
            ".local/share/icons/hicolor/256x256/",
            ".local/share/icons/hicolor/256x256/apps/",
            ".local/share/icons/hicolor/256x256/apps/" + id + ".png",
            ".local/share/icons/hicolor/scalable/",
            ".local/share/icons/hicolor/scalable/apps/",
            ".local/share/icons/hicolor/scalable/apps/" + id + ".svg"};
}

// Gives what is in `after` but not in `before`: {a, b} and {a, c} give {c}. The loss of b does not
// show here; the comparison after the uninstall finds it. set_difference needs sorted input, which
// std::set provides.
std::set<std::string> added(const std::set<std::string>& before,
                            const std::set<std::string>& after) {
    std::set<std::string> out;
    std::ranges::set_difference(after, before, std::inserter(out, out.end()));
    return out;
}

TEST(ArchiveInstall, AddsExactlyItsFilesAndUninstallRemovesThemButThePlayersData) {
    test::TempDir dir;
    // unpack_archive returns a path two levels below the folder that holds the install script,
    // hence the two steps up.
    const fs::path script = unpack_archive(dir.path()).parent_path().parent_path() / "install";
    // A home whose path needs quoting in the desktop entry, with the player's data and another
    // program's menu entry already there.
    const fs::path home = dir / "home of a \"player\"";
    test::write_file(home / ".local/share/Oakvale/shell.log", "an earlier run\n");
    test::write_file(home / ".local/share/applications/other.desktop", "[Desktop Entry]\n");
    const std::map<std::string, std::string> env{{"HOME", home.string()}, {"XDG_DATA_HOME", ""}};
    // Taken after the player's files are written, so they do not count as added and have to be
    // there again after the uninstall.
    const std::set<std::string> before = tree(home);

    for (int round = 0; round < 2; ++round) {  // installing again changes nothing
        const auto installed = test::run_program(script, {}, env);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        // Both rounds are measured against the same first snapshot, so a leftover of the second
        // install, such as a backup copy, would show as an extra name.
        EXPECT_EQ(added(before, tree(home)), installed_names()) << "round " << round;
    }

    const fs::path shell = home / ".local/lib/oakvale/ov-shell";
    const auto version = test::run_program(shell, {"--version"});
    EXPECT_EQ(version.out, std::string(VERSION) + " " + std::string(PLATFORM) + "\n");
    const fs::path entry = home / ".local/share/applications" / (std::string(APP_ID) + ".desktop");
    // Two escapes meet in the expected value: quoting in Exec puts a backslash before an inner
    // quote, and the desktop file's string rules double that backslash. So "player" with its
    // quotes is written \\"player\\" in the entry.
    EXPECT_EQ(desktop_key(entry, "Exec"), "\"" + (dir / "home of a \\\\\"player\\\\\"").string() +
                                              "/.local/lib/oakvale/ov-shell\"");
    const auto entry_check = run("desktop-file-validate", {entry.string()});
    EXPECT_EQ(entry_check.status, 0) << entry_check.out;

    // The shell's own files beside it (a self-update's swap file) go too.
    test::write_file(home / ".local/lib/oakvale/ov-shell.old", "an older build");
    // Runs the installed copy of the script, not the one from the archive, so uninstalling must
    // work without the archive, and the script has to remove itself too.
    const auto removed =
        test::run_program(home / ".local/lib/oakvale/install", {"--uninstall"}, env);
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    // Equality covers both directions: nothing of the install is left and nothing of the player's
    // is gone. The names would not show a changed file, so the log's text is compared as well.
    EXPECT_EQ(tree(home), before);
    EXPECT_EQ(test::read_file(home / ".local/share/Oakvale/shell.log"), "an earlier run\n");
}

TEST(ArchiveInstall, PutsTheMenuEntryAndIconsUnderXdgDataHome) {
    test::TempDir dir;
    const fs::path script = unpack_archive(dir.path()).parent_path().parent_path() / "install";
    const fs::path home = dir / "home";
    const fs::path data_home = dir / "data-home";
    // Only the home is created; the data folder is left for the script to make.
    fs::create_directories(home);
    const std::map<std::string, std::string> env{{"HOME", home.string()},
                                                 {"XDG_DATA_HOME", data_home.string()}};
    ASSERT_EQ(test::run_program(script, {}, env).status, 0);
    EXPECT_TRUE(fs::exists(data_home / "applications" / (std::string(APP_ID) + ".desktop")));
    EXPECT_TRUE(fs::exists(home / ".local/lib/oakvale/ov-shell"));
    // The program itself still goes below the home, but with XDG_DATA_HOME set nothing may be put
    // in the default data folder.
    EXPECT_FALSE(fs::exists(home / ".local/share"));
    ASSERT_EQ(test::run_program(script, {"--uninstall"}, env).status, 0);
    // This home began empty, so .local itself came from the install and has to go as well, unlike
    // in the test above, where the player's files keep it.
    EXPECT_EQ(tree(home), std::set<std::string>{});
    EXPECT_EQ(tree(data_home), std::set<std::string>{});
}

}  // namespace
}  // namespace ov::package
