#pragma once

#include <string_view>

#include "core/error.hpp"

// Small pieces the Linux file functions share.
namespace ov::platform {

// The system's text for an errno value.
Error system_error(int code);

// Writes all of bytes to fd, going on after interrupted writes.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace ov::platform
