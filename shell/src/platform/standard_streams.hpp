#pragma once

namespace ov::platform {

// Opens /dev/null onto each of standard input, output and error that is closed. Otherwise the
// first file or socket the process opens (a library's connection, say) takes that descriptor,
// and the log's echo to standard output is written into it. Call it first thing, before any
// thread starts or anything is opened.
void open_missing_standard_streams();

}  // namespace ov::platform
