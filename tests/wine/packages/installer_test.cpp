// The Windows installer under Wine, each test in a fresh prefix: a silent install (/S) puts the
// shell, its loader, a Start menu shortcut and an uninstaller in place for this user only; a
// silent uninstall removes them and leaves the player's data.
#include <gtest/gtest.h>

#include <set>

#include "core/build_info.hpp"
#include "windows_packages.hpp"

namespace ov::wine {
namespace {

namespace fs = std::filesystem;

// Under HKCU, not HKLM, because the install is for this user only. `reg query` accepts the short
// root name.
const std::string UNINSTALL_KEY =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oakvale";

// Lists the direct entries without descending, folders included. A set makes comparisons
// independent of the order in which the directory is read. Throws when `dir` does not exist.
std::set<std::string> file_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

// Has to return void: a failing ASSERT_EQ leaves the function with a bare return.
void install(const Prefix& prefix) {
    const auto setup = prefix.run(installer_file(), {"/S"});
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
}

TEST(WindowsInstaller, ASilentInstallPutsTheShellItsShortcutAndItsUninstallerInPlace) {
    const Prefix prefix;
    install(prefix);
    const fs::path dir = prefix.install_dir();

    // Compares whole sets, so a file too many fails as well as a missing one.
    EXPECT_EQ(file_names(dir), (std::set<std::string>{"LICENSE-WebView2Loader.txt", "ov-shell.exe",
                                                      "THIRD-PARTY-NOTICES.txt", "uninstall.exe",
                                                      "WebView2Loader.dll"}));
    // Comparing inside EXPECT_TRUE keeps a failure to the short message instead of printing both
    // texts.
    EXPECT_TRUE(test::read_file(dir / "THIRD-PARTY-NOTICES.txt") ==
                file_in_zip("THIRD-PARTY-NOTICES.txt"))
        << "the installed notices are not the zip's";
    EXPECT_EQ(test::read_file(dir / "ov-shell.exe"), test::read_file(published_executable()))
        << "the installed shell is the published build";

    // The shortcut starts the installed shell.
    ASSERT_TRUE(fs::is_regular_file(prefix.shortcut())) << prefix.shortcut();
    // Searches the raw bytes of the .lnk for the end of the target path, stored as single-byte
    // text. The part before it depends on the user's name.
    EXPECT_TRUE(test::read_file(prefix.shortcut()).contains("Programs\\Oakvale\\ov-shell.exe"));

    const auto key = prefix.registry_key(UNINSTALL_KEY);
    ASSERT_TRUE(key.has_value()) << "no " << UNINSTALL_KEY;
    const std::string folder = prefix.windows_name(dir);
    // registry_key leaves type and data in one string with four spaces between them, so the
    // expected values are spelled that way. The uninstall commands quote the path because a user's
    // folder may contain spaces.
    const std::map<std::string, std::string> expected{
        {"DisplayName", "REG_SZ    Oakvale"},
        {"DisplayVersion", "REG_SZ    " + std::string(VERSION)},
        {"Publisher", "REG_SZ    RU-VARAZED"},
        {"DisplayIcon", "REG_SZ    " + folder + "\\ov-shell.exe,0"},
        {"InstallLocation", "REG_SZ    " + folder},
        {"UninstallString", "REG_SZ    \"" + folder + "\\uninstall.exe\""},
        {"QuietUninstallString", "REG_SZ    \"" + folder + "\\uninstall.exe\" /S"},
        {"NoModify", "REG_DWORD    0x1"},
        {"NoRepair", "REG_DWORD    0x1"},
    };
    // Looks up the expected names only, so further values such as EstimatedSize do not fail here.
    for (const auto& [name, value] : expected) {
        const auto found = key->find(name);
        ASSERT_NE(found, key->end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }
    // The size in KiB of what was installed, for the list of installed programs.
    const auto size = key->find("EstimatedSize");
    ASSERT_NE(size, key->end());
    // Guards the substr(15) below: "REG_DWORD" is 9 characters, the gap 4 and "0x" 2. From
    // "REG_DWORD    0x1a2b" that leaves "1a2b", read in base 16 as 6699.
    ASSERT_TRUE(size->second.starts_with("REG_DWORD    0x")) << size->second;
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        bytes += entry.file_size();
    // The bytes are summed before the division rounds down. Two files of 1536 bytes make 3 KiB
    // this way, but would make 2 if each were rounded first.
    EXPECT_EQ(std::stoul(size->second.substr(15), nullptr, 16), bytes / 1024);

    const auto version = prefix.run(dir / "ov-shell.exe", {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, version_line());

    // The uninstaller that the installer wrote was signed before it was packed.
    const auto verify = run_tool(
        "osslsigncode", {"verify", "-CAfile", signing_certificate(), "-in", dir / "uninstall.exe"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

TEST(WindowsInstaller, ASilentUninstallRemovesTheProgramAndKeepsThePlayersData) {
    const Prefix prefix;
    install(prefix);
    const fs::path dir = prefix.install_dir();
    // The player's data, the files an interrupted self-update leaves, and another program's
    // folder beside ours.
    test::write_file(prefix.data_dir() / "settings.json", "{\"kept\":true}");
    test::write_file(prefix.data_dir() / "log/shell.log", "a line\n");
    test::write_file(dir / "ov-shell.old", "the build before");
    test::write_file(dir / "ov-shell.new", "the build after");
    // Lies in Programs, the parent of the install folder, so an uninstaller that cleared the
    // parent as well would be caught.
    const fs::path neighbour = dir.parent_path() / "Neighbour/neighbour.exe";
    test::write_file(neighbour, "another program");

    // The checks below look at the disk at once, so they rely on run returning after every process
    // the uninstaller started has ended.
    const auto uninstall = prefix.run(dir / "uninstall.exe", {"/S"});
    ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;

    // The message is evaluated only when the check fails, thus while the folder still exists.
    // Otherwise file_names would throw on the missing folder.
    EXPECT_FALSE(fs::exists(dir)) << "left: " << ::testing::PrintToString(file_names(dir));
    EXPECT_FALSE(fs::exists(prefix.shortcut()));
    EXPECT_FALSE(prefix.registry_key(UNINSTALL_KEY).has_value());
    EXPECT_EQ(test::read_file(prefix.data_dir() / "settings.json"), "{\"kept\":true}");
    EXPECT_EQ(test::read_file(prefix.data_dir() / "log/shell.log"), "a line\n");
    EXPECT_EQ(test::read_file(neighbour), "another program");
}

TEST(WindowsInstaller, UninstallingKeepsTheFolderOfAFileThePlayerPutThere) {
    const Prefix prefix;
    install(prefix);
    const fs::path dir = prefix.install_dir();
    test::write_file(dir / "notes.txt", "mine");

    const auto uninstall = prefix.run(dir / "uninstall.exe", {"/S"});
    ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;

    // The program's own files, uninstall.exe among them, must be gone even though the folder
    // stays, and the registry key goes regardless of what is left.
    EXPECT_EQ(file_names(dir), std::set<std::string>{"notes.txt"});
    EXPECT_FALSE(prefix.registry_key(UNINSTALL_KEY).has_value());
}

}  // namespace
}  // namespace ov::wine
