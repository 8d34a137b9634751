// The WebView2 host against the tests' stand-in loader (WebView2Loader.dll beside this program),
// which records every call the host makes and raises the events a test asks for: the host only
// translates between the runtime and the settings' functions.
#include "platform/windows/ui/webview2_host.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "webview2_standin.h"

namespace ov::platform {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string LOGIN_PAGE = "http://ovapp.localhost/login.html";
const std::string RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/";
const unsigned char PAGE_BYTES[] = {'<', 'p', '>', 'h', 'i'};

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

std::vector<json> calls_named(const std::vector<json>& calls, const std::string& name) {
    std::vector<json> named;
    for (const auto& call : calls)
        if (call.value("call", "") == name) named.push_back(call);
    return named;
}

// The stand-in's own functions, from the DLL the host loads.
struct StandIn {
    HMODULE dll = ::LoadLibraryW(L"WebView2Loader.dll");
    ov_standin_calls_fn calls_text = function<ov_standin_calls_fn>("ov_standin_calls");
    ov_standin_raise_fn raise_line = function<ov_standin_raise_fn>("ov_standin_raise");
    ov_standin_reset_fn reset = function<ov_standin_reset_fn>("ov_standin_reset");
    ov_standin_set_failure_fn set_failure =
        function<ov_standin_set_failure_fn>("ov_standin_set_failure");

    template <class F>
    F function(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
    }
    std::vector<json> calls() const {
        char* text = calls_text();
        std::vector<json> lines;
        for (const auto& line : split_lines(text))
            lines.push_back(json::parse(line));
        ::CoTaskMemFree(text);
        return lines;
    }
    void raise(const json& event) const { ASSERT_EQ(raise_line(event.dump().c_str()), 0); }
};

class WebView2Host : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(standin.dll, nullptr) << "no stand-in WebView2Loader.dll beside the program";
        standin.reset();
        auto made = Win32MainWindow::create([](WindowEvent) {});
        ASSERT_TRUE(made) << made.error().long_form();
        window = std::move(*made);
    }

    WebViewSettings settings() {
        return {.profile_dir = profile.path() / "webview",
                .first_url = LOGIN_PAGE,
                .document_script = "window.bridged = 1;",
                .app_scheme =
                    [this](std::string_view url) {
                        asked.emplace_back(url);
                        return url == LOGIN_PAGE ? SchemeResponse{200, "text/html", PAGE_BYTES}
                                                 : SchemeResponse{404, "text/plain", {}};
                    },
                .on_message =
                    [this](std::string text, std::string document) {
                        messages.push_back({std::move(text), std::move(document)});
                    },
                .on_new_window = [this](NewWindowRequest request) { windows.push_back(request); }};
    }

    std::unique_ptr<WebView> make_host() {
        auto host = create_webview2_host(*window, settings());
        if (!host) ADD_FAILURE() << host.error().long_form();
        return host ? std::move(*host) : nullptr;
    }

    // Runs the thread's messages until the stand-in has recorded `count` lines of that name
    // (raised events arrive through the message loop); the record then.
    std::vector<json> pump_until(const std::string& name, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        MSG message{};
        while (calls_named(standin.calls(), name).size() < count &&
               std::chrono::steady_clock::now() < deadline) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        return standin.calls();
    }

    StandIn standin;
    test::TempDir profile;
    std::unique_ptr<Win32MainWindow> window;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<NewWindowRequest> windows;
};

TEST_F(WebView2Host, StartsWithTheProfileTheBridgeTheAppSchemeAndTheLoginPage) {
    const auto host = make_host();
    ASSERT_TRUE(host);
    const auto calls = standin.calls();

    const auto environments = calls_named(calls, "create-environment");
    ASSERT_EQ(environments.size(), 1u);
    EXPECT_EQ(environments[0]["user_data_folder"], (profile.path() / "webview").string());
    EXPECT_TRUE(environments[0]["browser_folder"].is_null());
    EXPECT_EQ(environments[0]["options"], false) << "no browser arguments of the shell's own";
    const auto controllers = calls_named(calls, "create-controller");
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0]["parent"], reinterpret_cast<std::uintptr_t>(window->hwnd()));

    const auto scripts = calls_named(calls, "add-script");
    ASSERT_EQ(scripts.size(), 2u);
    const std::string ipc = scripts[0]["script"];
    for (const char* part : {"window !== window.top", "Object.freeze", "chrome.webview",
                             "Object.defineProperty(window, 'ipc'"})
        EXPECT_NE(ipc.find(part), std::string::npos) << part << " in " << ipc;
    EXPECT_EQ(scripts[1]["script"], "if (window === window.top) {\nwindow.bridged = 1;\n}");

    const auto filters = calls_named(calls, "add-filter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0]["uri"], "http://ovapp.localhost/*");
    EXPECT_EQ(filters[0]["context"], 0) << "every kind of request";
    EXPECT_EQ(
        calls_named(calls, "put-bounds").back(),
        (json{{"call", "put-bounds"}, {"left", 0}, {"top", 0}, {"right", 1600}, {"bottom", 900}}));
    EXPECT_EQ(calls_named(calls, "put-visible").back()["visible"], true);
    const auto navigations = calls_named(calls, "navigate");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0]["uri"], LOGIN_PAGE);
    EXPECT_EQ(navigations[0]["request"], false);
    EXPECT_EQ(calls_named(calls, "add-handler").size(), 3u);
}

TEST_F(WebView2Host, HandsMessagesNewWindowsAndAppRequestsToTheShell) {
    const auto host = make_host();
    ASSERT_TRUE(host);
    standin.raise(
        {{"raise", "web-message"}, {"source", "http://site.test/a"}, {"text", "{\"t\":1}"}});
    standin.raise(
        {{"raise", "web-message"}, {"source", "http://site.test/a"}, {"json", "{\"t\":2}"}});
    standin.raise({{"raise", "new-window"}, {"uri", "https://elsewhere.test/"}, {"user", true}});
    standin.raise({{"raise", "new-window"}, {"uri", "mailto:a@b.test"}, {"user", false}});
    standin.raise({{"raise", "app-request"}, {"uri", LOGIN_PAGE}});
    standin.raise({{"raise", "app-request"}, {"uri", "http://ovapp.localhost/nothing"}});
    const auto raised = calls_named(pump_until("raised", 6), "raised");
    ASSERT_EQ(raised.size(), 6u);

    // A text is handed on with its document's address; anything but a text is dropped.
    EXPECT_EQ(
        messages,
        (std::vector<std::pair<std::string, std::string>>{{"{\"t\":1}", "http://site.test/a"}}));

    // Every new window is refused, and the shell hears of each with its gesture.
    EXPECT_EQ(windows, (std::vector<NewWindowRequest>{{"https://elsewhere.test/", true},
                                                      {"mailto:a@b.test", false}}));
    for (const auto& call : {raised[2], raised[3]}) {
        EXPECT_EQ(call["handled"], true) << call;
        EXPECT_EQ(call["new_window"], false) << call;
    }

    // The app scheme answers from the shell, with the status, its phrase and the type.
    EXPECT_EQ(asked, (std::vector<std::string>{LOGIN_PAGE, "http://ovapp.localhost/nothing"}));
    const json& page = raised[4]["response"];
    EXPECT_EQ(page["status"], 200);
    EXPECT_EQ(page["reason"], "OK");
    EXPECT_EQ(page["headers"], json::array({json::array({"Content-Type", "text/html"})}));
    EXPECT_EQ(page["size"], sizeof PAGE_BYTES);
    EXPECT_EQ(page["body"], "PHA+aGk=");
    const json& missing = raised[5]["response"];
    EXPECT_EQ(missing["status"], 404);
    EXPECT_EQ(missing["reason"], "Not Found");
    EXPECT_EQ(missing["size"], 0);
}

TEST_F(WebView2Host, SendsHeadersWithOneNavigationOnlyAndRefusesAHeaderThatIsNotOneLine) {
    const auto host = make_host();
    ASSERT_TRUE(host);
    host->load_url_with_headers("http://site.test/hand-off", {{"Authorization", "Bearer abc"}});
    const std::vector<std::vector<HttpHeader>> refused{
        {{"Authorization", "Bearer abc\r\nX-Evil: 1"}},
        {{"Authorization", "Bearer abc\n"}},
        {{"X-Evil: 1\r\nAuthorization", "Bearer abc"}},
        {{"Authorization:", "Bearer abc"}},
        {{"", "Bearer abc"}},
        {{"Authorization", std::string("Bearer\0abc", 10)}},
    };
    for (const auto& headers : refused)
        host->load_url_with_headers("http://site.test/no", headers);
    host->load_url("http://site.test/next");

    const auto navigations = calls_named(standin.calls(), "navigate");
    ASSERT_EQ(navigations.size(), 3u);  // the login page, the hand-off, the next page
    EXPECT_EQ(navigations[1]["uri"], "http://site.test/hand-off");
    EXPECT_EQ(navigations[1]["request"], true);
    EXPECT_EQ(navigations[1]["method"], "GET");
    EXPECT_EQ(navigations[1]["headers"],
              json::array({json::array({"Authorization", "Bearer abc"})}));
    EXPECT_EQ(navigations[2]["uri"], "http://site.test/next");
    EXPECT_EQ(navigations[2]["request"], false) << "the header went with a later navigation";
}

TEST_F(WebView2Host, PassesTheShellsOperationsOnAndLetsGoWhenItGoes) {
    auto host = make_host();
    ASSERT_TRUE(host);
    host->run_script("window.ovNative._emit({t:'game-end'})");
    host->clear_browsing_data();
    host->set_visible(false);
    host->set_bounds({10, 20, 300, 200});
    host.reset();

    auto calls = standin.calls();
    EXPECT_EQ(calls_named(calls, "execute-script").at(0)["script"],
              "window.ovNative._emit({t:'game-end'})");
    EXPECT_EQ(calls_named(calls, "clear-browsing-data").size(), 1u);
    EXPECT_EQ(calls_named(calls, "put-visible").back()["visible"], false);
    EXPECT_EQ(
        calls_named(calls, "put-bounds").back(),
        (json{{"call", "put-bounds"}, {"left", 10}, {"top", 20}, {"right", 310}, {"bottom", 220}}));
    EXPECT_EQ(calls_named(calls, "remove-handler").size(), 3u);
    EXPECT_EQ(calls.back()["call"], "close");
}

TEST_F(WebView2Host, ACreationThatFailsSaysTheRuntimeIsMissingOrFailedAndWhereToGetIt) {
    const struct {
        const char* failure;
        std::string detail;
    } cases[] = {
        {"environment-returns", "cannot create the environment: error 0x80070002"},
        {"environment-completes:80004005", "the environment: error 0x80004005"},
        {"controller-completes:8007000E", "the controller: error 0x8007000E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        standin.reset();
        ASSERT_EQ(standin.set_failure(c.failure), 0);
        const auto host = create_webview2_host(*window, settings());
        ASSERT_FALSE(host);
        EXPECT_EQ(host.error().long_form(), "the WebView2 runtime is missing or failed (" +
                                                c.detail + "); a player gets it from " +
                                                RUNTIME_PAGE);
    }
}

}  // namespace
}  // namespace ov::platform
