#include "tool_files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "commands.hpp"
#include "platform/files.hpp"

namespace ov::release_tool {

Result<std::string> read_input(const std::filesystem::path& file) {
    return with_context(platform::read_whole_file(file), "read " + file.string());
}

Result<void> write_replacing(const std::filesystem::path& file, std::string_view bytes) {
    const std::string context = "write " + file.string();
    auto temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            const int code = errno;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return fail(
                Error(code != 0 ? std::strerror(code) : "cannot write").with_context(context));
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail(Error(ec.message()).with_context(context));
    }
    return {};
}

int report_failure(std::string_view command, const Error& error) {
    fmt::print(stderr, "ov-release {}: {}\n", command, error.long_form());
    return EXIT_FAILED;
}

}  // namespace ov::release_tool
