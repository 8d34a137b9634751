#pragma once

namespace ov::platform {

// Makes a write to a pipe or socket whose reader has gone fail with an error instead of ending
// the process (the POSIX default): the log's echo to standard output must never stop the shell.
// Programs that the shell starts still get the default behaviour. Call it once, first thing.
void survive_broken_pipes();

}  // namespace ov::platform
