// Runs work on a given thread, from its message loop, as the runtime completes its calls and
// raises its events: each thread that calls in gets a message-only window of the stand-in.
#pragma once

#include <windows.h>

#include <functional>

namespace ov::webview2_standin {

// The calling thread's window (made at the first call); null when it cannot be made.
HWND this_thread_dispatcher();

// Queues `work` for the thread of `dispatcher`. False when it cannot be queued.
bool post_to(HWND dispatcher, std::function<void()> work);

// Queues `work` for the calling thread.
bool post_here(std::function<void()> work);

// The stand-in's own module.
HMODULE standin_module();

}  // namespace ov::webview2_standin
