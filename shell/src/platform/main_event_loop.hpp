#pragma once

#include <memory>

#include "platform/event_loop.hpp"

namespace ov::platform {

// The event loop of the process's main thread: it runs the window library's default context, so
// the main window's events and the tasks posted through its poster are served by the same loop.
// Create it, and run it, on the main thread.
std::unique_ptr<EventLoop> make_main_event_loop();

}  // namespace ov::platform
