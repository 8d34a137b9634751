#include "platform/file_link.hpp"

namespace ov::platform {

std::error_code link_file(const std::filesystem::path& existing,
                          const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_hard_link(existing, link, ec);
    return ec;
}

}  // namespace ov::platform
