#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "auth/credential_store.hpp"
#include "auth/session_ops.hpp"
#include "core/json_text.hpp"
#include "game_view/play_request.hpp"
#include "main/log/log.hpp"
#include "main/startup/config.hpp"
#include "main/state/event_proxy.hpp"
#include "platform/event_loop.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace ov {

// The demo driver's settings from the command line.
struct DemoSettings {
    std::optional<std::uint64_t> demo{};         // quit after this many seconds; a demo run
    bool demo_login = false;                     // press "Log in" once the login page offers it
    std::optional<std::uint64_t> demo_logout{};  // log out this long after the first player
    bool demo_play = false;                      // a play test after the first player
    std::optional<std::string> demo_eval{};      // a script for the page after the first player
};

DemoSettings demo_settings(const Config& config);

// What start-up hands to the state machine. The referenced objects belong to start-up and must
// live until the loop has ended.
struct ShellSetup {
    EventProxy proxy;
    platform::EventLoop& loop;
    platform::Window& window;
    platform::WebView& web_view;
    GameViewApi& game_view;  // idle
    CredentialStore& credentials;
    SessionOps session_ops;
    std::string site;                  // the site origin, no trailing "/"
    std::optional<std::string> token;  // the kept token, if any
    Json login_state;                  // {"state": "check" or "start", "version": VERSION}
    Log log;                           // bound to shell.log
    std::filesystem::path data_dir;
    std::filesystem::path assets_dir;
    DemoSettings demo;
    bool game_enabled = false;
    // The length of one second in the demo jobs' waits; tests shorten it.
    std::chrono::milliseconds demo_second{1000};
};

// All the shell's state after start-up. Owned by the event handler on the main thread; no other
// thread ever touches it.
struct ShellState {
    explicit ShellState(ShellSetup setup);

    EventProxy proxy;
    platform::EventLoop& loop;
    platform::Window& window;
    platform::WebView& web_view;
    GameViewApi& game_view;
    CredentialStore& credentials;
    SessionOps session_ops;
    std::string site;
    Log log;
    std::vector<std::string> log_lines;  // every line written through log_line, in order
    std::filesystem::path data_dir;
    std::filesystem::path assets_dir;
    std::optional<std::string> token;       // the session token last handed to the site
    std::optional<std::string> reopen_url;  // the last browser login's address
    Json login_state;                       // what the login page shows
    std::optional<Json> pending_play;       // the options of a play request awaiting its ticket
    CancelFlag login_cancel;                // the current (or last) browser login's cancel flag
    std::uint32_t ready_count = 0;          // "ready" messages that named a user or an error
    bool game_view_on = false;              // the game view shows; the web view is hidden
    bool logged_in = false;                 // the session went to the site, which is shown
    bool game_enabled = false;              // play requests are honoured
    DemoSettings demo;
    std::chrono::milliseconds demo_second;
    std::optional<int> exit_status;  // set when the handler has ended the loop
};

}  // namespace ov
