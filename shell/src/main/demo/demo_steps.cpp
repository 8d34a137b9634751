/*
 * Hands the demo's timed steps to start_demo_job, each with a wait, the current demo second as its
 * base and the event to deliver. Page presses travel as message text, the other steps as commands
 * or a script.
 */
#include <string>
#include <utility>

#include "main/demo/demo.hpp"
#include "main/state/jobs.hpp"
#include "main/state/reactions.hpp"

namespace ov {

void start_demo_login(ShellState& state) {
    start_demo_job(state.proxy, DEMO_LOGIN_SECONDS, state.demo_second,
                   PageMessage{std::string(DEMO_LOGIN_MESSAGE)});
}

void start_first_ready_demo_steps(ShellState& state) {
    // The exchange empties the option as it reads it, so a later call does not start the same
    // logout again.
    if (auto seconds = std::exchange(state.demo.demo_logout, std::nullopt))
        start_demo_job(state.proxy, *seconds, state.demo_second, Command{"logout"});
    if (auto script = std::exchange(state.demo.demo_eval, std::nullopt))
        start_demo_job(state.proxy, DEMO_EVAL_SECONDS, state.demo_second,
                       EvalScript{std::move(*script)});
    if (state.demo.demo_play)
        start_demo_job(state.proxy, DEMO_PLAY_SECONDS, state.demo_second,
                       PageMessage{std::string(DEMO_PLAY_MESSAGE)});
}

void start_demo_end(ShellState& state) {
    start_demo_job(state.proxy, DEMO_END_SECONDS, state.demo_second, Command{"end"});
}

}  // namespace ov
