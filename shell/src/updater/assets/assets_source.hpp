#pragma once

#include <string_view>

#include "core/error.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {

// Where a release's asset files and manifest shards come from, given its "assets" "base":
// empty → the release source itself (an HTTP source keeps its agent); a base containing "://"
// or a path from a root ("/srv/assets"; on Windows "C:/assets" and "/assets" too) → a source of
// its own; otherwise a base relative to the release source.
Result<UpdateSource> resolve_assets_source(std::string_view base,
                                           const UpdateSource& release_source);

}  // namespace ov
