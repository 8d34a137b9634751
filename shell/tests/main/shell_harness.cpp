#include "shell_harness.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "core/build_info.hpp"
#include "platform/app_origin.hpp"
#include "platform/main_event_loop.hpp"

namespace ov::test {

void RecordingWebView::record(std::string call) {
    calls.push_back(call);
    if (page) page(call);
}

void RecordingWebView::run_script(const std::string& script) {
    record("script: " + script);
}

void RecordingWebView::load_url(const std::string& url) {
    record("load: " + url);
}

void RecordingWebView::load_url_with_headers(const std::string& url,
                                             const std::vector<platform::HttpHeader>& headers) {
    std::string call = "load: " + url;
    for (const auto& header : headers)
        call += " [" + header.name + ": " + header.value + "]";
    record(call);
}

void RecordingWebView::clear_browsing_data() {
    record("clear");
}

void RecordingWebView::set_visible(bool visible) {
    record(visible ? "visible: true" : "visible: false");
}

void RecordingWebView::set_bounds(platform::LogicalRect rect) {
    bounds = rect;
    record(fmt::format("bounds: {},{},{},{}", rect.x, rect.y, rect.width, rect.height));
}

std::vector<std::string> RecordingWebView::scripts() const {
    std::vector<std::string> found;
    for (const auto& call : calls)
        if (call.starts_with("script: ")) found.push_back(call.substr(8));
    return found;
}

Result<void> RecordingGameView::start(platform::Window&, PlayRequest request) {
    calls.push_back("start: ticket " + compact_json(request.ticket) + " opts " +
                    compact_json(request.opts) + " assets " + request.assets_dir.string());
    if (start_error) return fail(*start_error);
    return {};
}

void RecordingGameView::resize(std::uint32_t width, std::uint32_t height) {
    calls.push_back(fmt::format("resize: {}x{}", width, height));
}

std::optional<std::string> MemoryCredentialStore::load_token(std::string_view site) {
    const auto found = tokens.find(site);
    if (found == tokens.end()) return std::nullopt;
    return found->second;
}

Result<void> MemoryCredentialStore::save_token(std::string_view site, std::string_view token) {
    if (save_error) return fail(*save_error);
    tokens[std::string(site)] = std::string(token);
    return {};
}

void MemoryCredentialStore::delete_token(std::string_view site) {
    if (const auto found = tokens.find(site); found != tokens.end()) tokens.erase(found);
}

namespace {

// The stand-in browser lives as long as the test program, so that one started late by a test
// that has ended still finds itself; it appends to the file its environment names.
std::filesystem::path browser_dir() {
    static const TempDir bin;
    static const bool written = [] {
        write_file(bin / "xdg-open",
                   "#!/bin/sh\nexec >/dev/null 2>&1\nprintf '%s %s\\n' \"$#\" \"$1\" >> "
                   "\"$OV_TEST_OPENED\"\n");
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        return true;
    }();
    (void)written;
    return bin.path();
}

}  // namespace

ShellHarness::ShellHarness(HarnessOptions options) : loop(platform::make_main_event_loop()) {
    m_old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (browser_dir().string() + ":" + m_old_path).c_str(), 1);
    setenv("OV_TEST_OPENED", (dir / "opened").c_str(), 1);

    if (options.token) store.tokens[SITE] = *options.token;
    state = std::make_unique<ShellState>(ShellSetup{
        .proxy = EventProxy(loop->poster()),
        .loop = *loop,
        .window = window,
        .web_view = web_view,
        .game_view = game_view,
        .credentials = store,
        .session_ops = std::move(options.ops),
        .site = SITE,
        .token = options.token,
        .login_state = Json{{"state", options.screen}, {"version", VERSION}},
        .log = Log(dir / "shell.log"),
        .data_dir = dir.path(),
        .assets_dir = dir / "assets",
        .demo = std::move(options.demo),
        .game_enabled = options.game,
        .demo_second = options.demo_second,
    });
}

ShellHarness::~ShellHarness() {
    setenv("PATH", m_old_path.c_str(), 1);
    unsetenv("OV_TEST_OPENED");
}

void ShellHarness::enter_site() {
    state->logged_in = true;
    state->token = "tok";
}

bool ShellHarness::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = false;
    auto poster = loop->poster();
    // Re-posted behind whatever the handler and the jobs have posted meanwhile.
    std::function<void()> check = [&] {
        if (done()) {
            met = true;
            loop->quit(0);
        } else if (std::chrono::steady_clock::now() > deadline) {
            loop->quit(0);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            poster->post(check);
        }
    };
    poster->post(check);
    run_event_loop(*state);
    return met || done();
}

std::vector<std::string> ShellHarness::log_file_lines() const {
    return read_lines(dir / "shell.log");
}

std::vector<std::string> ShellHarness::opened(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto lines = read_lines(dir / "opened");
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = read_lines(dir / "opened");
    }
    // Each line is "<argument count> <first argument>": one argument, as it should be, is
    // written as the address alone.
    for (auto& line : lines)
        if (line.starts_with("1 ")) line.erase(0, 2);
    return lines;
}

std::string bearer_load(const std::string& token) {
    return std::string("load: ") + SITE + "/api/auth/app-session/?next=/ [Authorization: Bearer " +
           token + "]";
}

std::string login_page_load() {
    return "load: " + platform::app_page_url("login.html");
}

std::string login_state_script(const std::string& json) {
    return "window.ovLogin && window.ovLogin.set(" + json + ")";
}

}  // namespace ov::test
