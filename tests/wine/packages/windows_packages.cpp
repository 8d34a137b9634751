/*
 * Turns the fixture's directory into the paths of the packages, and copies its prepared Wine
 * prefix so that a test can install into it without touching the original. The file names and the
 * zip's top folder all come from package_name, so they change together with VERSION. A Prefix
 * finds its user's folder while it is constructed, and the install, data and shortcut paths are
 * built on that. A missing tool or fixture throws, while the exit status of a program that ran is
 * handed to the caller.
 */
#include "windows_packages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/build_info.hpp"
#include "wine_run.hpp"

namespace ov::wine {

namespace fs = std::filesystem;

namespace {

const fs::path FIXTURE = OV_WINDOWS_PACKAGES_DIR;

// Windows programs end lines with "\r\n" and std::getline splits at "\n" alone, so a "\r" would
// stay on the end of each parsed value and break exact comparisons.
std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace

fs::path packages_dir() {
    return FIXTURE / "packages";
}
std::string package_name() {
    return "oakvale-" + std::string(VERSION) + "-windows-x86_64";
}
fs::path installer_file() {
    return packages_dir() / (package_name() + "-setup.exe");
}
fs::path zip_file() {
    return packages_dir() / (package_name() + ".zip");
}
fs::path published_executable() {
    return packages_dir() / "ov-shell.exe";
}
fs::path signing_certificate() {
    return FIXTURE / "signing/cert.pem";
}

// With -p unzip writes the file's bytes to standard output and nothing else, so the result can be
// compared with a file on disk.
std::string file_in_zip(const std::string& name) {
    const auto unzip = run_tool("unzip", {"-p", zip_file(), package_name() + "/" + name});
    if (unzip.status != 0) throw std::runtime_error("unzip " + name + ": " + unzip.err);
    return unzip.out;
}

std::string version_line() {
    return std::string(VERSION) + " windows-x86_64\n";
}

test::ProgramResult run_tool(const std::string& program, const std::vector<std::string>& args) {
    // The first directory that has the program wins: /usr/bin/unzip is taken before /bin/unzip.
    for (const char* dir : {"/usr/bin", "/bin"}) {
        const fs::path path = fs::path(dir) / program;
        if (fs::exists(path)) return test::run_program(path, args);
    }
    throw std::runtime_error(program + " is not installed");
}

Prefix::Prefix() {
    const fs::path fresh = FIXTURE / "wine";
    if (!fs::exists(fresh / "system.reg"))
        throw std::runtime_error("no Wine prefix at " + fresh.string() +
                                 ": the wine.packages test makes it");
    // Links are copied as links because a prefix's dosdevices folder usually has z: pointing at
    // the root of this machine, which would otherwise be copied too. The relative c: link then
    // leads to the copy's own drive_c.
    fs::copy(fresh, path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::directory_iterator(path() / "drive_c/users"))
        if (entry.path().filename() != "Public") m_user = entry.path();
    if (m_user.empty()) throw std::runtime_error("no user folder in " + fresh.string());
}

fs::path Prefix::local_app_data() const {
    return m_user / "AppData/Local";
}
fs::path Prefix::install_dir() const {
    return local_app_data() / "Programs/Oakvale";
}
fs::path Prefix::data_dir() const {
    return local_app_data() / "Oakvale";
}
fs::path Prefix::shortcut() const {
    return m_user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Oakvale.lnk";
}

std::string Prefix::windows_name(const fs::path& path) const {
    std::string text = "C:\\" + path.lexically_relative(this->path() / "drive_c").string();
    std::ranges::replace(text, '/', '\\');
    return text;
}

test::ProgramResult Prefix::run(const fs::path& program,
                                const std::vector<std::string>& args) const {
    return run_in(path(), program, args);
}

std::optional<std::map<std::string, std::string>> Prefix::registry_key(
    const std::string& key) const {
    const auto query = run("reg", {"query", key});
    if (query.status != 0) return std::nullopt;
    // The key's name, then a line per value: four spaces, the name, the type and the data, four
    // spaces apart.
    std::map<std::string, std::string> values;
    std::istringstream lines(without_carriage_returns(query.out));
    const std::string gap = "    ";
    for (std::string line; std::getline(lines, line);) {
        // Skips the key's own name, which is not indented, and blank lines. "    NoModify
        // REG_DWORD    0x1" is cut at the first gap after the name, giving "NoModify" and
        // "REG_DWORD    0x1", so gaps inside the data survive.
        if (!line.starts_with(gap) || line.size() == gap.size()) continue;
        line.erase(0, gap.size());
        const auto name_end = line.find(gap);
        if (name_end == std::string::npos) continue;
        values[line.substr(0, name_end)] = line.substr(name_end + gap.size());
    }
    return values;
}

}  // namespace ov::wine
