#include "platform/file_link.hpp"

#include <windows.h>

namespace ov::platform {

std::error_code link_file(const std::filesystem::path&, const std::filesystem::path&) {
    return std::error_code(ERROR_NOT_SUPPORTED, std::system_category());
}

}  // namespace ov::platform
