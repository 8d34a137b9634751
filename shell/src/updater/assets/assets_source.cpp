#include "updater/assets/assets_source.hpp"

#include <filesystem>
#include <string>

#include "core/utf8_path.hpp"

namespace ov {

namespace {

struct RelativeTo {
    std::string_view base;
    Result<UpdateSource> operator()(const source::Http& http) const {
        return open_source(http.base_url + std::string(base));
    }
    Result<UpdateSource> operator()(const source::Folder& folder) const {
        return source::Folder{folder.path / path_from_utf8(base)};
    }
};

}  // namespace

Result<UpdateSource> resolve_assets_source(std::string_view base,
                                           const UpdateSource& release_source) {
    if (base.empty()) return release_source;
    // A path from a root is a folder of its own: on Windows one without a drive too ("/srv/x",
    // the current drive's), which is no part of an HTTP source's URL.
    if (base.find("://") != std::string_view::npos || path_from_utf8(base).has_root_path())
        return open_source(base);
    return std::visit(RelativeTo{base}, release_source);
}

}  // namespace ov
