#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>

#include "WebView2.h"
#include "core/error.hpp"
#include "platform/windows/ui/com_ref.hpp"

namespace ov::platform {

// Where a player gets the WebView2 runtime when it is missing.
inline constexpr const char* WEBVIEW2_RUNTIME_PAGE =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// How long creation may take before start-up gives up: a cold runtime starts in seconds.
inline constexpr std::chrono::seconds WEBVIEW2_CREATION_LIMIT{60};

// What creation yields. The loader stays loaded until the process ends: a creation that timed
// out may still call back into it.
struct WebView2Parts {
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2> view;
};

// Loads WebView2Loader.dll from beside the executable and creates the environment (its user
// data in profile_dir) and a controller in the parent window. Creation is asynchronous: this
// runs the thread's messages until both arrive or the limit passes. The error says that the
// runtime is missing or failed, and where a player gets it.
Result<WebView2Parts> create_webview2(HWND parent, const std::filesystem::path& profile_dir,
                                      std::chrono::milliseconds limit = WEBVIEW2_CREATION_LIMIT);

}  // namespace ov::platform
