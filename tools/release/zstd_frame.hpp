#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::release_tool {

// The bytes as one Zstandard frame at the level (1 to 22), with long-distance matching when
// asked (it finds repeats further back than the level's window, as in executables). The same
// input always gives the same frame.
Result<std::string> compress_frame(std::string_view bytes, int level, bool long_distance);

}  // namespace ov::release_tool
