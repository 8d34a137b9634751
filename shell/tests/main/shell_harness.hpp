#pragma once

// Drives the state machine: recording stand-ins for the window, the web view, the game view and
// the credential store; the real event loop, log file, detached process starter and system
// browser's start (stand-in-browser/xdg-open, first on PATH, records the addresses it is given:
// on Linux the shell starts it, under Wine Wine's browser does).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/state/shell.hpp"
#include "test_support.hpp"

namespace ov::test {

// Every call, one text each: "script: ...", "load: URL", "load: URL [Name: value]", "clear",
// "visible: true|false", "bounds: x,y,w,h".
class RecordingWebView : public platform::WebView {
public:
    void run_script(const std::string& script) override;
    void load_url(const std::string& url) override;
    void load_url_with_headers(const std::string& url,
                               const std::vector<platform::HttpHeader>& headers) override;
    void clear_browsing_data() override;
    void set_visible(bool visible) override;
    void set_bounds(platform::LogicalRect bounds) override;

    std::vector<std::string> scripts() const;  // the scripts alone, in order

    std::vector<std::string> calls;
    std::optional<platform::LogicalRect> bounds;
    // Called after every call with its text, to play a page's part in whole runs.
    std::function<void(const std::string& call)> page;

private:
    void record(std::string call);
};

// "unminimise", "on top: true|false", "focus", "redraw".
class RecordingWindow : public platform::Window {
public:
    platform::PhysicalSize client_size() const override { return size; }
    double scale_factor() const override { return scale; }
    bool minimised() const override { return false; }
    void request_redraw() override { calls.push_back("redraw"); }
    void focus() override { calls.push_back("focus"); }
    void unminimise() override { calls.push_back("unminimise"); }
    void set_always_on_top(bool on) override {
        calls.push_back(on ? "on top: true" : "on top: false");
    }
    Result<std::unique_ptr<platform::Framebuffer>> create_framebuffer() override {
        return fail("no framebuffer in tests");
    }

    platform::PhysicalSize size{1600, 900};
    double scale = 1.0;
    std::vector<std::string> calls;
};

// "start: ticket T opts O assets A", "resize: WxH", "paint", "stop".
class RecordingGameView : public GameViewApi {
public:
    Result<void> start(platform::Window& window, PlayRequest request) override;
    void resize(std::uint32_t width, std::uint32_t height) override;
    void paint() override { calls.push_back("paint"); }
    void stop() override { calls.push_back("stop"); }

    std::optional<Error> start_error;
    std::vector<std::string> calls;
};

class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> load_token(std::string_view site) override;
    Result<void> save_token(std::string_view site, std::string_view token) override;
    void delete_token(std::string_view site) override;

    std::map<std::string, std::string, std::less<>> tokens;
    std::optional<Error> save_error;
};

struct HarnessOptions {
    std::optional<std::string> token{};
    std::string screen = "start";  // the initial login screen state
    DemoSettings demo{};
    bool game = true;
    SessionOps ops{};
    std::chrono::milliseconds demo_second{1};
};

inline constexpr const char* SITE = "https://site.test";

class ShellHarness {
public:
    explicit ShellHarness(HarnessOptions options = {});
    ~ShellHarness();
    ShellHarness(const ShellHarness&) = delete;
    ShellHarness& operator=(const ShellHarness&) = delete;

    void send(ShellEvent event) { handle_event(*state, std::move(event)); }
    void window_event(platform::WindowEvent event) { handle_event(*state, event); }
    void page(const std::string& text) { send(PageMessage{text}); }
    // Logged in with the site shown, as after a renewal.
    void enter_site();

    // Runs the event loop (once per harness) until `done` holds or the limit passes; false then.
    // The loop also ends when the state machine ends it.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::vector<std::string> log_file_lines() const;
    // The addresses the stand-in browser received since this harness was made, waiting up to a
    // few seconds for `count`.
    std::vector<std::string> opened(std::size_t count) const;

    TempDir dir;
    RecordingWindow window;
    RecordingWebView web_view;
    RecordingGameView game_view;
    MemoryCredentialStore store;
    std::unique_ptr<platform::EventLoop> loop;
    std::unique_ptr<ShellState> state;

private:
    // On Linux, PATH and OV_TEST_OPENED for the harness's life.
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> m_environment;
    std::filesystem::path m_opened;   // the file the stand-in browser appends to
    std::size_t m_opened_before = 0;  // its lines from before this harness
};

// An address as the stand-in browser receives it: as the shell gave it on Linux; under Wine with
// its spaces escaped (%20), which Wine does before it hands an address to the Unix browser.
std::string as_browsed(std::string address);

std::string bearer_load(const std::string& token);
std::string login_page_load();
std::string login_state_script(const std::string& json);

}  // namespace ov::test
