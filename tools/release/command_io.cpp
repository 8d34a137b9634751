#include <fmt/format.h>

#include "commands.hpp"
#include "platform/files.hpp"

namespace ov::release_tool {

int failed(const Error& error) {
    fmt::print(stderr, "{}\n", error.long_form());
    return EXIT_FAILED;
}

Result<std::string> read_input(const std::filesystem::path& file) {
    return with_context(platform::read_whole_file(file), "read " + file.string());
}

Result<void> write_output(const std::filesystem::path& file, std::string_view bytes) {
    return with_context(platform::write_whole_file(file, bytes), "write " + file.string());
}

}  // namespace ov::release_tool
