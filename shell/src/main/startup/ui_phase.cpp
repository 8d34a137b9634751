#include "main/startup/ui_phase.hpp"

#include "auth/keyring_credential_store.hpp"
#include "auth/real_session_ops.hpp"
#include "core/build_info.hpp"
#include "game_view/game_view.hpp"
#include "main/log/console_output.hpp"
#include "main/page/app_scheme.hpp"
#include "main/page/bridge_script.hpp"
#include "main/page/new_window_handler.hpp"
#include "main/page/site.hpp"
#include "main/page/web_view_rules.hpp"
#include "main/state/jobs.hpp"
#include "main/state/shell.hpp"
#include "main/state/shell_actions.hpp"
#include "platform/app_origin.hpp"
#include "platform/main_event_loop.hpp"
#include "platform/standard_streams.hpp"
#include "platform/ui_factory.hpp"

namespace ov {

namespace {

platform::WebViewSettings web_view_settings(const Config& config, const std::string& site,
                                            std::string bridge, const EventProxy& proxy,
                                            const Log& log) {
    NewWindowHandler new_windows(
        site,
        {.show_in_main_view = [proxy](std::string url) { proxy.send(Navigate{std::move(url)}); },
         .open_in_browser =
             [sink = log.sink()](const std::string& url) { open_in_browser(url, sink); },
         .log = log.sink()});
    return {
        .profile_dir = config.data_dir / "webview",
        .first_url = platform::app_page_url("login.html"),
        .document_script = std::move(bridge),
        .app_scheme = answer_app_request,
        .on_message =
            [proxy, site](std::string text, std::string document_url) {
                if (accept_page_message(document_url, site))
                    proxy.send(PageMessage{std::move(text)});
            },
        .on_new_window =
            [new_windows = std::move(new_windows)](platform::NewWindowRequest request) mutable {
                new_windows.handle(request, NewWindowHandler::Clock::now());
            },
    };
}

// A window or web view that cannot be made ends start-up. Where the player sees no standard
// error (Windows), the reason (a missing web view runtime, say, and where to get it) goes to the
// log as well.
int ui_start_failed(const Log& log, const Error& error) {
    if (!platform::standard_error_is_seen()) log("Error: " + error.long_form());
    return start_failed(error.long_form());
}

}  // namespace

int run_ui_phase(const Config& config, const Log& log, bool must_update) {
    const auto loop = platform::make_main_event_loop();
    const EventProxy proxy(loop->poster());

    // Window events reach the state machine once it exists; the loop delivers none before.
    ShellState* shell = nullptr;
    auto window = platform::create_main_window([&shell](platform::WindowEvent event) {
        if (shell != nullptr) handle_event(*shell, event);
    });
    if (!window) return ui_start_failed(log, window.error());

    const std::string site = site_origin(config.url);
    // The bridge compares it with location.origin, which is always in this form.
    std::string bridge = build_bridge_script({.game = config.game,
                                              .must_update = must_update,
                                              .platform = std::string(PLATFORM),
                                              .site = browser_site_origin(site),
                                              .version = std::string(VERSION)});
    auto web_view = platform::create_web_view(
        **window, web_view_settings(config, site, std::move(bridge), proxy, log));
    if (!web_view) return ui_start_failed(log, web_view.error());

    const auto credentials = make_credential_store();
    std::optional<std::string> token = credentials->load_token(site);
    Json login_state = {{"state", token ? "check" : "start"}, {"version", VERSION}};

    const SessionOps session_ops = real_session_ops();
    if (token) start_renewal_job(proxy, session_ops, site, *token);
    if (config.demo) start_demo_quit_job(proxy, *config.demo);

    GameView game_view;
    ShellState state(ShellSetup{.proxy = proxy,
                                .loop = *loop,
                                .window = **window,
                                .web_view = **web_view,
                                .game_view = game_view,
                                .credentials = *credentials,
                                .session_ops = session_ops,
                                .site = site,
                                .token = std::move(token),
                                .login_state = std::move(login_state),
                                .log = log,
                                .data_dir = config.data_dir,
                                .assets_dir = config.data_dir / "assets",
                                .demo = demo_settings(config),
                                .game_enabled = config.game});
    shell = &state;
    const int status = run_event_loop(state);
    shell = nullptr;
    return status;
}

}  // namespace ov
