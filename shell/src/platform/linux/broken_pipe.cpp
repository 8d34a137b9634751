#include "platform/broken_pipe.hpp"

#include <csignal>

namespace ov::platform {

namespace {

void ignore_signal(int) {}

}  // namespace

// A handler that does nothing rather than SIG_IGN: a caught signal returns to its default when
// the process starts another program, an ignored one would stay ignored in the browser and in a
// restarted build.
void survive_broken_pipes() {
    struct sigaction action {};
    action.sa_handler = ignore_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace ov::platform
