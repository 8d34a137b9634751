#pragma once

#include <filesystem>
#include <system_error>

namespace ov::platform {

// Gives an existing file a second name (a hard link), for the executable swap: linked, the
// running build keeps its own name until the new one is renamed over it. On Windows the running
// executable cannot be replaced while it has a second name, so there this always fails (with
// ERROR_NOT_SUPPORTED) and the swap renames the executable aside instead.
std::error_code link_file(const std::filesystem::path& existing, const std::filesystem::path& link);

}  // namespace ov::platform
