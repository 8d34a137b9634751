#include "shell_harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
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

#ifdef _WIN32

// The shell opens an address with rundll32's url.dll, which under Wine hands it to Wine's
// browser, and that runs the Unix xdg-open found on the Unix PATH of the Wine process. Wine keeps
// that process's Unix environment apart from the Windows one: the Unix programs it starts get
// the environment Wine was started with, so a variable that this program sets (PATH,
// OV_TEST_OPENED) never reaches them. ctest therefore starts each test with the stand-in first
// on PATH and its own OV_TEST_OPENED (shell/tests/windows.cmake); the file is named by its Unix
// path, which Wine resolves through its drive Z:, like the build paths compiled into the tests.
void use_stand_in_browser(const TempDir&, std::filesystem::path& opened,
                          std::vector<std::unique_ptr<ScopedEnvironmentVariable>>&) {
    if (const auto file = environment_variable("OV_TEST_OPENED")) opened = *file;
}

#else

void use_stand_in_browser(const TempDir& dir, std::filesystem::path& opened,
                          std::vector<std::unique_ptr<ScopedEnvironmentVariable>>& environment) {
    const std::string bin = OV_SOURCE_DIR "/shell/tests/main/stand-in-browser";
    opened = dir / "opened";
    environment.push_back(std::make_unique<ScopedEnvironmentVariable>(
        "PATH", bin + ":" + environment_variable("PATH").value_or("")));
    environment.push_back(
        std::make_unique<ScopedEnvironmentVariable>("OV_TEST_OPENED", opened.string()));
}

#endif

}  // namespace

ShellHarness::ShellHarness(HarnessOptions options) : loop(platform::make_main_event_loop()) {
    use_stand_in_browser(dir, m_opened, m_environment);
    // Under Wine the file may hold lines of the earlier tests of the program: ours come after.
    if (!m_opened.empty()) m_opened_before = read_lines(m_opened).size();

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

ShellHarness::~ShellHarness() = default;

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
    // An exception, not a gtest failure: the page message fuzz target builds the harness
    // without gtest.
    if (m_opened.empty())
        throw std::runtime_error(
            "OV_TEST_OPENED is not set: ctest sets it for each test, with the stand-in browser "
            "first on PATH (shell/tests/windows.cmake)");
    const auto ours = [&] {
        auto lines = read_lines(m_opened);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(m_opened_before, lines.size())));
        return lines;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto lines = ours();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = ours();
    }
    // Each line is "<argument count> <first argument>": one argument, as it should be, is
    // written as the address alone.
    for (auto& line : lines)
        if (line.starts_with("1 ")) line.erase(0, 2);
    return lines;
}

std::string as_browsed(std::string address) {
#ifdef _WIN32
    for (auto at = address.find(' '); at != std::string::npos; at = address.find(' ', at))
        address.replace(at, 1, "%20");
#endif
    return address;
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
