/*
 * Gives the tests temporary folders, whole-file reading and writing, paths of built programs and
 * environment variables that are put back. Folders and variables are tied to an object's life, so
 * a test that ends early still cleans up.
 */
#include "test_support.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace ov::test {

namespace {

// Removes the entry and everything below it, each entry once. std::filesystem::remove_all opens
// a folder again once it has emptied it, and so never ends when a deleted file stays listed
// there (on Windows while a handle to it is still open).
void remove_everything(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links: a link to a folder is removed itself, and the folder
    // it points to keeps its content.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory) {
        std::vector<std::filesystem::path> entries;
        // The names are collected first, so that nothing is deleted while the folder is being
        // listed.
        for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
             it.increment(ec))
            entries.push_back(it->path());
        for (const auto& entry : entries)
            remove_everything(entry);
    }
    std::filesystem::remove(path, ec);
}

}  // namespace

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("ov-test-" + std::to_string(random()) + std::to_string(random()));
        // False means that the name is already taken, and another is tried; a folder that is
        // returned is therefore new.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away its own access to the folder, which would keep the content from
    // being listed and removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    remove_everything(m_path);
}

std::string read_file(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty text, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string without_asset_time(std::string line) {
    if (line.starts_with("assets: ") && line.ends_with(" ms")) {
        // In "assets: x, 12 ms" (16 characters) the search starts at index 12, the last digit, and
        // finds the space at 10; the 2 characters from 11 become "N".
        const auto number = line.find_last_of(' ', line.size() - 4) + 1;
        line.replace(number, line.size() - 3 - number, "N");
    }
    return line;
}

std::filesystem::path built_program(const std::string& name) {
    return std::filesystem::path(OV_BINARY_DIR) / "bin" / program_file_name(name);
}

std::string program_file_name(const std::string& name) {
    return name + OV_EXECUTABLE_SUFFIX;
}

// m_old is read before the body sets the new value, and through m_name, because `name` has been
// moved from by then.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : m_name(std::move(name)), m_old(environment_variable(m_name)) {
    set_environment_variable(m_name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    set_environment_variable(m_name, m_old);
}

}  // namespace ov::test
