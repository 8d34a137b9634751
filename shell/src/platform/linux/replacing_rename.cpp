#include "platform/replacing_rename.hpp"

namespace ov::platform {

std::error_code rename_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    // rename(2) replaces the target atomically.
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

}  // namespace ov::platform
