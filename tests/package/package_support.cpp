/*
 * Finds the two built packages by name, unpacks them with the system's own tools and reads back
 * what came out, so that tests can look at the result. Each unpack goes through run, which looks
 * the program up with on_path before test::run_program starts it. A failed unpack is recorded as a
 * test failure but does not stop the caller, which still gets the path where the shell would be.
 */
#include "package_support.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/build_info.hpp"

namespace ov::package {

namespace fs = std::filesystem;

namespace {

std::string platform_name() {
    return std::string(PLATFORM);
}

// Tries these four folders in order and does not read PATH itself; a program found in none of them
// keeps its bare name.
fs::path on_path(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (fs::exists(fs::path(dir) / program)) return fs::path(dir) / program;
    return program;
}

}  // namespace

fs::path archive_file() {
    return fs::path(OV_PACKAGES_DIR) /
           ("oakvale-" + std::string(VERSION) + "-" + platform_name() + ".tar.zst");
}

fs::path deb_file() {
    // oakvale_<version>_<Debian's word for the architecture, such as amd64>.deb
    const std::string prefix = "oakvale_" + std::string(VERSION) + "_";
    if (fs::exists(OV_PACKAGES_DIR))
        for (const auto& entry : fs::directory_iterator(OV_PACKAGES_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && name.ends_with(".deb")) return entry.path();
        }
    // Nothing matched, so this path names a missing file and a caller's existence check can print
    // it.
    return fs::path(OV_PACKAGES_DIR) / (prefix + "amd64.deb");
}

fs::path unpack_deb(const fs::path& into) {
    const auto result = run("dpkg-deb", {"-x", deb_file().string(), into.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return into / "usr/games/ov-shell";
}

fs::path unpack_archive(const fs::path& into) {
    const auto result = run("tar", {"--zstd", "-xf", archive_file().string(), "-C", into.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return into / ("oakvale-" + std::string(VERSION) + "-" + platform_name()) / "games/ov-shell";
}

std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().lexically_relative(root).string();
        // is_directory follows links but the iterator does not descend into them, so a link to a
        // folder keeps its bare name.
        if (entry.is_directory() && !entry.is_symlink()) name += "/";
        out.insert(name);
    }
    return out;
}

std::string desktop_key(const fs::path& entry, const std::string& key) {
    std::ifstream in(entry);
    std::string line;
    bool main_group = false;
    while (std::getline(in, line)) {
        // Any other group header clears the flag, so the Exec of a desktop action is not taken for
        // the main one.
        if (line.starts_with("[")) main_group = line == "[Desktop Entry]";
        // The = keeps Name from matching Name[de]. For Exec=ov-shell, substr(5) leaves ov-shell.
        if (main_group && line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

test::ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, std::chrono::seconds limit) {
    return test::run_program(on_path(program), args, env, limit);
}

bool running_as_root() {
    return ::geteuid() == 0;
}

}  // namespace ov::package
