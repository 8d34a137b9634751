#include <utility>
#include <variant>

#include "main/state/reactions.hpp"
#include "main/state/shell.hpp"
#include "main/state/shell_actions.hpp"

namespace ov {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace

void handle_event(ShellState& state, ShellEvent event) {
    if (state.exit_status) return;
    std::visit(Overloaded{
                   [&](PageMessage& e) { on_page_message(state, e.text); },
                   [&](Navigate& e) { state.web_view.load_url(e.url); },
                   [&](RenewResult& e) { on_renew_result(state, std::move(e.outcome)); },
                   [&](BrowserOpened& e) { on_browser_opened(state, std::move(e.login_url)); },
                   [&](LoginDone& e) { on_login_done(state, std::move(e.session)); },
                   [&](LoginFailed& e) { on_login_failed(state, e.text); },
                   [&](Command& e) { on_command(state, e.word); },
                   [&](EvalScript& e) { state.web_view.run_script(e.script); },
               },
               event);
}

int run_event_loop(ShellState& state) {
    state.proxy.bind([&state](ShellEvent event) { handle_event(state, std::move(event)); });
    const int status = state.loop.run();
    state.proxy.bind(nullptr);
    return status;
}

}  // namespace ov
