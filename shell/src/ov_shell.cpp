#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/startup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const int status = ov::run_shell(args);
    // Detached jobs (a renewal, a browser login, demo timers) may still be running: the process
    // ends here without running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
