#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ov::package {

// The desktop entry's name, the icon's and the window's class.
inline constexpr const char* APP_ID = "example.oakvale.Oakvale";

// The packages that the package.build test made: the per-user archive and the .deb.
std::filesystem::path archive_file();
std::filesystem::path deb_file();

// Unpacks a package into the folder: the .deb with dpkg-deb -x, the archive with tar. The
// unpacked shell: <into>/usr/games/ov-shell, or <into>/oakvale-<version>-<platform>/games/ov-shell.
std::filesystem::path unpack_deb(const std::filesystem::path& into);
std::filesystem::path unpack_archive(const std::filesystem::path& into);

// Every file and folder below the root, relative to it; folders end in "/".
std::set<std::string> tree(const std::filesystem::path& root);

// The value of a key of a desktop entry's main group ("" when missing).
std::string desktop_key(const std::filesystem::path& entry, const std::string& key);

// Runs a program found on PATH, like test::run_program.
test::ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {},
                        std::chrono::seconds limit = std::chrono::seconds(120));

// The ids the tests give a player: root's tests run the shell as this user, since root may
// write into any folder.
inline constexpr unsigned PLAYER = 65534;
bool running_as_root();

}  // namespace ov::package
