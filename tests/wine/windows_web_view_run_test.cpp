// Whole runs of the Windows build's ov-shell.exe under Wine on Xvfb, past the update phase to
// the window and the web view.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "e2e_support.hpp"
#include "standin_link.hpp"
#include "test_support.hpp"
#include "wine_run.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Wine has no WebView2 runtime: with the real loader beside it, the shell makes its window, finds
// no runtime, and ends start-up with status 1 and a line that says where a player gets it, on
// standard error and in the log (a windowed program's player sees no console).
TEST(WindowsWebViewRun, WithoutTheRuntimeStartUpEndsWithStatus1AndSaysWhereToGetIt) {
    test::TempDir dir;
    const fs::path app = dir / "app";
    const fs::path data = dir / "data";
    fs::create_directories(app);
    for (const char* file : {"ov-shell.exe", "WebView2Loader.dll"})
        fs::copy_file(wine::windows_build() / "bin" / file, app / file);
    const e2e::Devsite site(dir.path(), {});

    const auto run = wine::run_windowed(
        app / "ov-shell.exe",
        {"--channel", site.origin() + "/channel/", "--data", wine::windows_path(data)});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string line =
        "Error: the WebView2 runtime is missing or failed (cannot create the environment: error "
        "0x80070002); a player gets it from "
        "https://developer.microsoft.com/microsoft-edge/webview2/";
    EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << run.err;
    const auto log = test::read_lines(data / "shell.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), line);
}

using nlohmann::json;
using namespace std::chrono_literals;

const std::string LOGIN_PAGE = "http://ovapp.localhost/login.html";

// ov-shell.exe installed beside the tests' stand-in for WebView2's loader, which tells `link`
// every call the shell makes on its web view and raises the page's messages the test sends.
class StandInRun : public ::testing::Test {
protected:
    StandInRun() {
        fs::create_directories(app);
        fs::copy_file(wine::windows_build() / "bin/ov-shell.exe", app / "ov-shell.exe");
        fs::copy_file(wine::windows_build() / "tests/WebView2Loader.dll",
                      app / "WebView2Loader.dll");
    }

    e2e::Background start_shell(std::vector<std::string> extra) {
        std::vector<std::string> args{"--data", wine::windows_path(world.data()), "--url",
                                      site.origin(), "--no-update"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto env = world.env();  // the stand-in browser first on PATH, which Wine's browser runs
        env["OV_WEBVIEW2_STANDIN"] = link.address();
        return wine::start_windowed(app / "ov-shell.exe", args, env, world.dir() / "shell.out");
    }

    // A text the page posts through window.ipc, from a document at `source`.
    void post(const std::string& source, const json& message) {
        ASSERT_TRUE(
            link.raise({{"raise", "web-message"}, {"source", source}, {"text", message.dump()}}));
    }

    // The next call of that name (from the last one found on) for which `match` holds.
    std::optional<json> next_call(const std::string& name,
                                  const std::function<bool(const json&)>& match = {}) {
        auto found = link.wait_for(
            [&](const json& call) {
                return call.value("call", "") == name && (!match || match(call));
            },
            60s, seen, &seen);
        if (found) ++seen;
        return found;
    }

    // Logs in from the login page through the browser; the token the hand-off carried.
    std::string log_in_through_the_browser() {
        if (!next_call("navigate", [](const json& c) { return c["uri"] == LOGIN_PAGE; }))
            return "no login page";
        post(LOGIN_PAGE, {{"t", "login-ready"}});
        if (!world.wait_for_log("login screen: shown (start)")) return "no login screen";
        post(LOGIN_PAGE, {{"t", "login"}, {"join", false}});
        if (!world.wait_for_log("login: done in the browser (ana)")) return "no login";
        return handed_over_token();
    }

    // The token of the next hand-off: the one request that carries a header, a bearer one.
    std::string handed_over_token() {
        const auto handoff =
            next_call("navigate", [](const json& c) { return c["request"] == true; });
        if (!handoff) return "no hand-off";
        const json& headers = (*handoff)["headers"];
        if (headers.size() != 1 || headers[0][0] != "Authorization") return headers.dump();
        const std::string value = headers[0][1];
        return value.starts_with("Bearer ") ? value.substr(7) : value;
    }

    e2e::World world;
    e2e::Devsite site{world.dir(), {"--auto-login", "ana"}};
    fs::path app = world.dir() / "app";
    wine::StandInLink link;
    std::size_t seen = 0;
};

// The colours of one column of a screenshot, top to bottom, as ImageMagick writes them
// ("#0B0E12").
std::vector<std::string> column_colours(const fs::path& screenshot, int x) {
    const auto shown =
        test::run_program("/usr/bin/convert",
                          {screenshot.string(), "-crop", fmt::format("1x100000+{}+0", x), "txt:-"});
    std::vector<std::string> colours;
    for (std::size_t at = shown.out.find('#'); at != std::string::npos;
         at = shown.out.find('#', at + 1))
        colours.push_back(shown.out.substr(at, 7));
    return colours;
}

// The rows of one colour, as [first, last] runs.
std::vector<std::pair<std::size_t, std::size_t>> runs_of(const std::vector<std::string>& column,
                                                         const std::string& colour) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t y = 0; y < column.size(); ++y) {
        if (column[y] != colour) continue;
        if (!runs.empty() && runs.back().second + 1 == y)
            runs.back().second = y;
        else
            runs.push_back({y, y});
    }
    return runs;
}

TEST_F(StandInRun, AFreshPlayerLogsInThroughTheBrowserPlaysAndLogsOut) {
    auto shell = start_shell({"--game-view"});
    const std::string token = log_in_through_the_browser();
    EXPECT_EQ(world.browsed().size(), 1u) << "Wine's browser ran the system's browser";
    EXPECT_EQ(token.size(), 43u) << token;  // 32 bytes, base64url

    const std::string home = site.origin() + "/";
    post(home, {{"t", "ready"}, {"href", home}, {"title", "Oakvale"}, {"user", "ana"}});
    ASSERT_TRUE(world.wait_for_log("page ready: \"" + home + "\" user \"ana\""));
    post(home, {{"t", "play"}, {"opts", {{"test", true}}}});
    ASSERT_TRUE(next_call("execute-script", [](const json& c) {
        return c["script"] == "window.ovNative && window.ovNative._ticket(1)";
    }));
    post(home, {{"t", "ticket"}, {"status", 200}, {"body", {{"ticket", "t-1"}}}});
    ASSERT_TRUE(world.wait_for_log("game view: started (menus hidden)"));
    EXPECT_TRUE(next_call("put-visible", [](const json& c) { return c["visible"] == false; }));

    // The game view's frame fills the window: a band across the middle on the background.
    const fs::path screenshot = fs::path(OV_BINARY_DIR) / "artifacts/wine/game-view.png";
    fs::create_directories(screenshot.parent_path());
    ASSERT_EQ(test::run_program("/usr/bin/import", {"-window", "root", screenshot.string()}).status,
              0);
    // One band of 39 rows, with the background above and below it, as on Linux.
    const auto column = column_colours(screenshot, 800);
    const auto band = runs_of(column, "#2FD3C5");
    ASSERT_EQ(band.size(), 1u) << "the band is not one run of rows";
    EXPECT_EQ(band[0].second - band[0].first + 1, 39u);
    const auto background = runs_of(column, "#0B0E12");
    ASSERT_EQ(background.size(), 2u);
    EXPECT_EQ(background[0].second + 1, band[0].first);
    EXPECT_EQ(band[0].second + 1, background[1].first);
    EXPECT_EQ(background[1].second - background[0].first + 1, 900u) << "the client area's height";

    // Escape, as the player presses it, ends the game view and the page hears of it.
    ASSERT_EQ(test::run_program("/usr/bin/xdotool", {"search", "--name", "^Oakvale$", "windowfocus",
                                                     "--sync", "key", "Escape"})
                  .status,
              0);
    ASSERT_TRUE(world.wait_for_log("game view: stopped (menus back)"));
    EXPECT_TRUE(next_call("execute-script", [](const json& c) {
        return c["script"] == "window.ovNative._emit({t:'game-end'})";
    }));

    post(home, {{"t", "logout"}});
    ASSERT_TRUE(world.wait_for_log("logout: token wiped, back to the login"));
    EXPECT_TRUE(next_call("clear-browsing-data"));
    EXPECT_TRUE(next_call("navigate", [](const json& c) { return c["uri"] == LOGIN_PAGE; }));

    ASSERT_TRUE(e2e::request_window_close("Oakvale"));
    EXPECT_EQ(shell.wait(60s), 0);
}

// The token kept in the Credential Manager is renewed at the next start and the renewed one is
// handed over; neither is ever written out.
TEST_F(StandInRun, AKeptTokenIsRenewedAtTheNextStartAndHandedOver) {
    std::string kept;
    {
        auto first = start_shell({});
        kept = log_in_through_the_browser();
        ASSERT_EQ(kept.size(), 43u) << kept;
        ASSERT_TRUE(e2e::request_window_close("Oakvale"));
        ASSERT_EQ(first.wait(60s), 0);
    }
    auto second = start_shell({});
    ASSERT_TRUE(world.wait_for_log("login: kept token renewed (ana), straight in"));
    const std::string renewed = handed_over_token();
    ASSERT_EQ(renewed.size(), 43u) << renewed;
    EXPECT_NE(renewed, kept);
    ASSERT_TRUE(e2e::request_window_close("Oakvale"));
    EXPECT_EQ(second.wait(60s), 0);
    const std::string written =
        test::read_file(world.data() / "shell.log") + test::read_file(world.dir() / "shell.out");
    for (const auto& token : {kept, renewed})
        EXPECT_EQ(written.find(token), std::string::npos) << "a token was written out";
}

}  // namespace
}  // namespace ov
