#pragma once

namespace ov::platform {

// Opens /dev/null onto each of standard input, output and error that is closed. Otherwise the
// first file or socket the process opens (a library's connection, say) takes that descriptor,
// and the log's echo to standard output is written into it. Call it first thing, before any
// thread starts or anything is opened.
void open_missing_standard_streams();

// Whether a player usually sees what the program writes to standard error: on Linux a terminal
// or the session's journal keeps it; a windowed Windows program has no console.
bool standard_error_is_seen();

}  // namespace ov::platform
