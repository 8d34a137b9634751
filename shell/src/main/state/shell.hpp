#pragma once

// The state machine as start-up wires it (the UI phase):
//
//   auto loop = platform::make_main_event_loop();
//   EventProxy proxy(loop->poster());
//   ... window, web view (its message handler sends PageMessage through a copy of proxy, its
//       new-window handler sends Navigate or calls open_in_browser), game view, store ...
//   if (token) start_renewal_job(proxy, ops, site, *token);
//   if (config.demo) start_demo_quit_job(proxy, *config.demo);
//   ShellState state(ShellSetup{.proxy = proxy, .loop = *loop, ...});
//   window events -> handle_event(state, window_event)   (main thread, as they happen)
//   return run_event_loop(state);
//
// Events sent before the loop runs wait in its queue and are handled once it runs.

#include "main/state/event_proxy.hpp"
#include "main/state/jobs.hpp"
#include "main/state/shell_event.hpp"
#include "main/state/shell_state.hpp"
#include "platform/window.hpp"

namespace ov {

// A main window event: resize, close, Escape, redraw. Call it on the main thread as the window
// delivers the event. Nothing happens once the shell has ended its loop.
void handle_event(ShellState& state, const platform::WindowEvent& event);

// A shell event; run_event_loop routes every event sent through state.proxy here.
void handle_event(ShellState& state, ShellEvent event);

// Binds state.proxy to handle_event and runs the loop on the calling (main) thread until the
// state machine ends it: window closed or Command "quit", both with status 0. Returns that
// status, the process's exit status.
int run_event_loop(ShellState& state);

}  // namespace ov
