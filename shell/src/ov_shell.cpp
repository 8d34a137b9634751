#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/startup/startup.hpp"
#include "platform/broken_pipe.hpp"
#include "platform/program_arguments.hpp"
#include "platform/standard_streams.hpp"

int main(int argc, char** argv) {
    ov::platform::open_missing_standard_streams();
    // The log echoes every line to standard output, which may be a pipe nobody reads any more.
    ov::platform::survive_broken_pipes();
    const std::vector<std::string> args = ov::platform::program_arguments(argc, argv);
    const int status = ov::run_shell(args);
    // Detached jobs (a renewal, a browser login, demo timers) may still be running: the process
    // ends here without running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
