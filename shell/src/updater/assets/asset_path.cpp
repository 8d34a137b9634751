#include "updater/assets/asset_path.hpp"

namespace ov {

bool is_refused_asset_path(std::string_view path) {
    return path.starts_with('/') || path.starts_with('\\') ||
           path.find(':') != std::string_view::npos || path.find("..") != std::string_view::npos;
}

std::filesystem::path part_file_for(const std::filesystem::path& target) {
    return std::filesystem::path(target).replace_extension("part");
}

}  // namespace ov
