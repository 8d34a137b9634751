#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace ov::platform {

// A program started without a console, or with a stream closed, has no descriptor there: NUL
// takes its place. Output is binary, so that a line ends in LF alone, as in the log file.
void open_missing_standard_streams() {
    if (::_fileno(stdin) < 0) (void)std::freopen("NUL", "r", stdin);
    if (::_fileno(stdout) < 0) (void)std::freopen("NUL", "w", stdout);
    if (::_fileno(stderr) < 0) (void)std::freopen("NUL", "w", stderr);
    (void)::_setmode(::_fileno(stdout), _O_BINARY);
    (void)::_setmode(::_fileno(stderr), _O_BINARY);
}

bool standard_error_is_seen() {
    return false;
}

}  // namespace ov::platform
