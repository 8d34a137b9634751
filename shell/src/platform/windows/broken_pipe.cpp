#include "platform/broken_pipe.hpp"

namespace ov::platform {

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with an error.
void survive_broken_pipes() {}

}  // namespace ov::platform
