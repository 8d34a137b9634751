#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ov::wine {

// What the wine.packages fixture made (make-packages.sh): the packages of the Windows build,
// signed with a throwaway certificate, and a fresh Wine prefix.
std::filesystem::path packages_dir();
std::string package_name();  // oakvale-<version>-windows-x86_64
std::filesystem::path installer_file();
std::filesystem::path zip_file();
std::filesystem::path published_executable();  // the ov-shell.exe kept beside them
std::filesystem::path signing_certificate();
// A file of the zip, named below its top folder (package_name()), as bytes.
std::string file_in_zip(const std::string& name);

// What ov-shell.exe --version prints.
std::string version_line();

// Runs a program found on PATH, like test::run_program.
test::ProgramResult run_tool(const std::string& program, const std::vector<std::string>& args);

// A copy of the fixture's fresh Wine prefix, removed at the end, and the places of a per-user
// install in it.
class Prefix {
public:
    Prefix();

    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path local_app_data() const;  // %LOCALAPPDATA%
    std::filesystem::path install_dir() const;     // %LOCALAPPDATA%\Programs\Oakvale
    std::filesystem::path data_dir() const;        // %LOCALAPPDATA%\Oakvale, the player's data
    std::filesystem::path shortcut() const;        // the Start menu's Oakvale.lnk
    // The Windows name of a folder or file of the prefix's drive C: (C:\users\...).
    std::string windows_name(const std::filesystem::path& path) const;

    // Runs a Windows program (a path of this machine) in the prefix, to the end of every process
    // it started.
    test::ProgramResult run(const std::filesystem::path& program,
                            const std::vector<std::string>& args) const;
    // The values of a registry key as `reg query` shows them (name to type and data), or nothing
    // when the key is missing.
    std::optional<std::map<std::string, std::string>> registry_key(const std::string& key) const;

private:
    test::TempDir m_dir;
    std::filesystem::path m_user;  // drive_c/users/<the user Wine runs as>
};

}  // namespace ov::wine
