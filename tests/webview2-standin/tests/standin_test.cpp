// The stand-in loader as the web view host meets it: loaded from beside the program with
// LoadLibraryW, driven through the SDK's interfaces on a thread with a message loop, and
// recording what is done with it; events raised by the test, in the process or over a link.
#include <objbase.h>
#include <shlwapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "test_support.hpp"
#include "webview2_standin.h"

namespace ov::webview2_standin {
namespace {

using nlohmann::json;

// The stand-in's functions, found as the host and the tests find them.
struct StandIn {
    decltype(&::CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
    ov_standin_calls_fn calls = nullptr;
    ov_standin_raise_fn raise = nullptr;
    ov_standin_reset_fn reset = nullptr;
    ov_standin_set_failure_fn set_failure = nullptr;
};

template <class Function>
void find_function(HMODULE module, const char* name, Function& function) {
    // The step through void* avoids the warning that compilers give for a cast between unlike
    // function types. A missing export is reported by name here, before it could be called as
    // null.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (!function) throw std::runtime_error(std::string("WebView2Loader.dll has no ") + name);
}

const StandIn& stand_in() {
    static const StandIn loaded = [] {
        wchar_t program[MAX_PATH];
        const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring path(program, length);
        // Keeps all up to the last backslash: C:\t\a.exe gives C:\t\WebView2Loader.dll. A full
        // path names one file, where a bare name would start a search.
        path = path.substr(0, path.rfind(L'\\') + 1) + L"WebView2Loader.dll";
        const HMODULE module = ::LoadLibraryW(path.c_str());
        if (!module) throw std::runtime_error("no WebView2Loader.dll beside the test program");
        StandIn functions;
        find_function(module, "CreateCoreWebView2EnvironmentWithOptions",
                      functions.create_environment);
        find_function(module, "ov_standin_calls", functions.calls);
        find_function(module, "ov_standin_raise", functions.raise);
        find_function(module, "ov_standin_reset", functions.reset);
        find_function(module, "ov_standin_set_failure", functions.set_failure);
        return functions;
    }();
    return loaded;
}

std::vector<json> recorded_calls() {
    char* text = stand_in().calls();
    std::istringstream lines(text ? text : "");
    ::CoTaskMemFree(text);
    std::vector<json> calls;
    for (std::string line; std::getline(lines, line);)
        calls.push_back(json::parse(line));
    return calls;
}

// Runs what the thread's queue holds until it is empty: the stand-in completes and raises
// through it, and work that completes may queue more.
void run_queued() {
    MSG message;
    // A null window takes the messages of all windows of this thread. PeekMessageW returns at once
    // when there are none, so this does not wait for work still to come.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

std::string utf8(LPCWSTR text) {
    std::string result;
    if (text) {
        // The length -1 makes the count include the terminating zero: é needs 3 bytes, the string
        // is resized to 2, and the second call writes the zero over the string's own terminator.
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        result.resize(size - 1);
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    }
    return result;
}

// Takes a string that the stand-in allocated for the caller.
std::string take(LPWSTR text) {
    std::string result = utf8(text);
    ::CoTaskMemFree(text);
    return result;
}

// Headers as the record lists them: [[name, value], ...] (a braced list of pairs would make an
// object).
json header_pairs(std::initializer_list<std::pair<const char*, const char*>> headers) {
    json list = json::array();
    for (const auto& [name, value] : headers)
        list.push_back(json::array({name, value}));
    return list;
}

ComRef<IStream> stream_of(std::string_view bytes) {
    // The memory stream gets its own copy of the bytes, so `bytes` may end after the call, and it
    // starts at position 0.
    ComRef<IStream> stream;
    *stream.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
    return stream;
}

// Gives each test an empty record, a parent window and helpers that create the environment and the
// web view and let them complete by running the queue. The COM references are members, so they
// last until TearDown is over unless a test drops them.
class WebView2StandIn : public testing::Test {
protected:
    void SetUp() override {
        stand_in().reset();
        // STATIC is a system class, so no registration is needed; without WS_VISIBLE the window is
        // not shown.
        parent = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // A test that closes the controller itself sets it to null, or it would be closed twice.
        // Closing comes first, then the work still queued runs while the parent window exists.
        if (controller) controller->Close();
        run_queued();
        ::DestroyWindow(parent);
        stand_in().reset();
    }

    // The environment, once its creation has completed; null when it failed.
    ComRef<ICoreWebView2Environment> create_environment(
        PCWSTR user_data_folder, HRESULT* returned = nullptr,
        std::optional<HRESULT>* completed = nullptr) {
        // The handler writes to these locals by reference, so it has to run before the return;
        // run_queued below gives it the chance.
        ComRef<ICoreWebView2Environment> made;
        std::optional<HRESULT> result;
        // Two results are kept apart: what the call itself returns, and the status that the
        // handler gets later. When the call fails at once, `completed` stays empty.
        const HRESULT call = stand_in().create_environment(
            nullptr, user_data_folder, nullptr,
            handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                [&](HRESULT status, ICoreWebView2Environment* created) {
                    result = status;
                    made = created;
                    return S_OK;
                })
                .get());
        EXPECT_FALSE(result) << "completed within the call, not from the message loop";
        run_queued();
        if (returned) *returned = call;
        if (completed) *completed = result;
        return made;
    }

    // Makes the controller and the web view; false when the creation failed.
    bool create_web_view(std::optional<HRESULT>* completed = nullptr) {
        environment = create_environment(L"C:\\Données\\WebView2");
        if (!environment) return false;
        std::optional<HRESULT> result;
        EXPECT_EQ(environment->CreateCoreWebView2Controller(
                      parent, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                  [&](HRESULT status, ICoreWebView2Controller* made) {
                                      result = status;
                                      controller = made;
                                      return S_OK;
                                  })
                                  .get()),
                  S_OK);
        EXPECT_FALSE(result) << "completed within the call, not from the message loop";
        run_queued();
        // Filled before the return below, so that a caller learns the status of a failed creation
        // too.
        if (completed) *completed = result;
        if (!controller) return false;
        ComRef<ICoreWebView2> core;
        controller->get_CoreWebView2(core.put());
        // ICoreWebView2_13 is the interface that adds get_Profile; it inherits the older ones, so
        // this one reference serves all the tests.
        web_view = core.query<ICoreWebView2_13>();
        return static_cast<bool>(web_view);
    }

    // The calls after the creation of the environment and the controller.
    static std::vector<json> calls_after_creation() {
        std::vector<json> calls = recorded_calls();
        // min keeps the range valid when fewer than two lines were recorded; the comparison in the
        // test then fails instead of this erasing past the end.
        calls.erase(calls.begin(), calls.begin() + std::min<std::size_t>(2, calls.size()));
        return calls;
    }

    HWND parent = nullptr;
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2_13> web_view;
};

TEST_F(WebView2StandIn, CreatesTheEnvironmentAndTheControllerFromTheMessageLoop) {
    ASSERT_TRUE(create_web_view());

    // QueryInterface has to find the newer interfaces of an object and refuse those of another:
    // the web view and the controller are separate objects.
    EXPECT_TRUE(environment.query<ICoreWebView2Environment2>());
    EXPECT_TRUE(web_view.query<ICoreWebView2_2>());
    EXPECT_FALSE(web_view.query<ICoreWebView2Controller>());
    // A braced list whose items are all [string, value] becomes a JSON object, and objects compare
    // by key, so the order of the fields here does not matter. The parent handle is compared as a
    // number.
    const std::vector<json> expected{
        {{"call", "create-environment"},
         {"browser_folder", nullptr},
         {"user_data_folder", "C:\\Données\\WebView2"},
         {"options", false}},
        {{"call", "create-controller"}, {"parent", reinterpret_cast<std::uintptr_t>(parent)}},
    };
    EXPECT_EQ(recorded_calls(), expected);
}

TEST_F(WebView2StandIn, RecordsWhatTheHostDoesInOrder) {
    ASSERT_TRUE(create_web_view());

    ComRef<ICoreWebView2WebResourceRequest> request;
    ASSERT_EQ(environment.query<ICoreWebView2Environment2>()->CreateWebResourceRequest(
                  L"https://oakvale.example/play", L"POST", nullptr,
                  L"Authorization: Bearer é1\r\nX-Ov-World: north", request.put()),
              S_OK);
    ComRef<ICoreWebView2HttpRequestHeaders> headers;
    request->get_Headers(headers.put());
    // Changed after the request was made, and through the collection alone: the navigation below
    // must show it, at the end of the list because the name is new.
    headers->SetHeader(L"Accept-Language", L"fr");
    BOOL contains = FALSE;
    // Header names compare without case: the request has X-Ov-World.
    headers->Contains(L"x-ov-world", &contains);
    EXPECT_TRUE(contains);
    EXPECT_EQ(web_view->NavigateWithWebResourceRequest(request.get()), S_OK);
    EXPECT_EQ(web_view->Navigate(L"app://oakvale/login.html"), S_OK);

    std::string script_id;
    web_view->AddScriptToExecuteOnDocumentCreated(
        L"window.bridge = {};",
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([&](HRESULT,
                                                                                      LPCWSTR id) {
            script_id = utf8(id);
            return S_OK;
        }).get());
    web_view->ExecuteScript(L"bridge.ready()", nullptr);
    web_view->AddWebResourceRequestedFilter(L"app://oakvale/*",
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    controller->put_Bounds(RECT{0, 0, 1600, 900});
    controller->put_IsVisible(FALSE);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    ComRef<ICoreWebView2Profile> profile;
    ASSERT_EQ(web_view->get_Profile(profile.put()), S_OK);
    bool cleared = false;
    profile.query<ICoreWebView2Profile2>()->ClearBrowsingDataAll(
        handler<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT result) {
            cleared = result == S_OK;
            return S_OK;
        }).get());
    // Checked before the queue runs: completion handlers must not be called from within the calls.
    EXPECT_TRUE(script_id.empty() && !cleared) << "completed within the call";
    run_queued();
    controller->Close();
    // Dropped so that TearDown does not close it a second time.
    controller = ComRef<ICoreWebView2Controller>();

    EXPECT_FALSE(script_id.empty());
    EXPECT_TRUE(cleared);
    // Making the request, editing its headers and fetching the profile leave no lines. The context
    // 0 is COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, and the reason 0 is
    // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC.
    const std::vector<json> expected{
        {{"call", "navigate"},
         {"uri", "https://oakvale.example/play"},
         {"method", "POST"},
         {"headers", header_pairs({{"Authorization", "Bearer é1"},
                                   {"X-Ov-World", "north"},
                                   {"Accept-Language", "fr"}})},
         {"request", true}},
        {{"call", "navigate"},
         {"uri", "app://oakvale/login.html"},
         {"method", "GET"},
         {"headers", json::array()},
         {"request", false}},
        {{"call", "add-script"}, {"script", "window.bridge = {};"}},
        {{"call", "execute-script"}, {"script", "bridge.ready()"}},
        {{"call", "add-filter"}, {"uri", "app://oakvale/*"}, {"context", 0}},
        {{"call", "put-bounds"}, {"left", 0}, {"top", 0}, {"right", 1600}, {"bottom", 900}},
        {{"call", "put-visible"}, {"visible", false}},
        {{"call", "move-focus"}, {"reason", 0}},
        {{"call", "clear-browsing-data"}},
        {{"call", "close"}},
    };
    EXPECT_EQ(calls_after_creation(), expected);
}

// What the host's handlers saw of the events raised.
struct Seen {
    std::vector<std::string> messages;  // source, string or none, JSON
    std::vector<std::string> new_windows;
    std::vector<std::string> requests;  // method, URI, context
};

// Registers one handler for each kind of event, raises six lines, then checks both sides: what the
// handlers saw, and what the record says they did.
TEST_F(WebView2StandIn, RaisesEventsThroughTheHandlersAndRecordsWhatTheyDid) {
    ASSERT_TRUE(create_web_view());
    Seen seen;
    EventRegistrationToken message_token{};
    web_view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR source = nullptr, text = nullptr, json_text = nullptr;
                args->get_Source(&source);
                // Fails for a message that is not a string; `text` is then not taken, and the
                // message is noted as (none).
                const bool is_string = SUCCEEDED(args->TryGetWebMessageAsString(&text));
                args->get_WebMessageAsJson(&json_text);
                seen.messages.push_back(take(source) + " " + (is_string ? take(text) : "(none)") +
                                        " " + take(json_text));
                return S_OK;
            })
            .get(),
        &message_token);
    EventRegistrationToken window_token{};
    web_view->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                LPWSTR uri = nullptr;
                BOOL user = FALSE;
                args->get_Uri(&uri);
                args->get_IsUserInitiated(&user);
                seen.new_windows.push_back(take(uri));
                // Handled for one window and not for the other, so the record must show both
                // values.
                if (user) args->put_Handled(TRUE);  // the host opens it in the browser
                return S_OK;
            })
            .get(),
        &window_token);
    EventRegistrationToken resource_token{};
    web_view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                ComRef<ICoreWebView2WebResourceRequest> request;
                args->get_Request(request.put());
                LPWSTR uri = nullptr, method = nullptr;
                request->get_Uri(&uri);
                request->get_Method(&method);
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
                args->get_ResourceContext(&context);
                seen.requests.push_back(take(method) + " " + take(uri) + " " +
                                        std::to_string(context));
                ComRef<ICoreWebView2WebResourceResponse> response;
                // The temporary from stream_of ends with this statement, so the response has to
                // keep a reference of its own to the stream.
                environment->CreateWebResourceResponse(
                    stream_of("<svg/>").get(), 200, L"OK",
                    L"Content-Type: image/svg+xml\r\nCache-Control: no-store", response.put());
                args->put_Response(response.get());
                return S_OK;
            })
            .get(),
        &resource_token);
    web_view->AddWebResourceRequestedFilter(L"app://oakvale/*",
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    // Two lines of each kind. Both requests leave out the method, which becomes GET; the last also
    // leaves out the context, and its URI matches no filter. The second message holds its JSON as
    // an escaped string.
    for (const char* line : {
             R"({"raise":"web-message","source":"app://oakvale/login.html","text":"ready é"})",
             R"({"raise":"web-message","source":"https://oakvale.example/","json":"{\"a\":1}"})",
             R"({"raise":"new-window","uri":"https://oakvale.example/help","user":true})",
             R"({"raise":"new-window","uri":"https://ads.example/","user":false})",
             R"({"raise":"app-request","uri":"app://oakvale/logo.svg","context":3})",
             R"({"raise":"app-request","uri":"https://elsewhere.example/x.js"})",
         })
        EXPECT_EQ(stand_in().raise(line), 0) << line;
    EXPECT_TRUE(seen.messages.empty()) << "raised within the call, not from the message loop";
    run_queued();
    // Removed before the late message is raised, so that one is recorded with 0 handlers and
    // `seen` stays at two messages.
    web_view->remove_WebMessageReceived(message_token);
    stand_in().raise(R"({"raise":"web-message","source":"app://oakvale/","text":"late"})");
    run_queued();

    // A string message shows its text and the same text quoted as JSON; the other has JSON alone.
    const std::vector<std::string> messages{"app://oakvale/login.html ready é \"ready é\"",
                                            "https://oakvale.example/ (none) {\"a\":1}"};
    EXPECT_EQ(seen.messages, messages);
    const std::vector<std::string> new_windows{"https://oakvale.example/help",
                                               "https://ads.example/"};
    EXPECT_EQ(seen.new_windows, new_windows);
    // The 3 is COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE; the request outside the filter is absent.
    EXPECT_EQ(seen.requests, std::vector<std::string>{"GET app://oakvale/logo.svg 3"});

    // Tokens come from the registrations, so their values are not fixed here. The body <svg/> has
    // 6 bytes, which make 8 characters in Base64.
    const std::vector<json> expected{
        {{"call", "add-handler"}, {"event", "web-message"}, {"token", message_token.value}},
        {{"call", "add-handler"}, {"event", "new-window"}, {"token", window_token.value}},
        {{"call", "add-handler"}, {"event", "web-resource"}, {"token", resource_token.value}},
        {{"call", "add-filter"}, {"uri", "app://oakvale/*"}, {"context", 0}},
        {{"call", "raised"}, {"raise", "web-message"}, {"handlers", 1}},
        {{"call", "raised"}, {"raise", "web-message"}, {"handlers", 1}},
        {{"call", "raised"},
         {"raise", "new-window"},
         {"uri", "https://oakvale.example/help"},
         {"handlers", 1},
         {"handled", true},
         {"new_window", false}},
        {{"call", "raised"},
         {"raise", "new-window"},
         {"uri", "https://ads.example/"},
         {"handlers", 1},
         {"handled", false},
         {"new_window", false}},
        {{"call", "raised"},
         {"raise", "app-request"},
         {"uri", "app://oakvale/logo.svg"},
         {"handlers", 1},
         {"response",
          {{"status", 200},
           {"reason", "OK"},
           {"headers",
            header_pairs({{"Content-Type", "image/svg+xml"}, {"Cache-Control", "no-store"}})},
           {"size", 6},
           {"sha256", "d4dc56669143034f31aa309635d4113d9ad76a02b1739da22c965ed2049be9e6"},
           {"body", "PHN2Zy8+"}}}},
        {{"call", "raised"},
         {"raise", "app-request"},
         {"uri", "https://elsewhere.example/x.js"},
         {"handlers", 0},
         {"filtered", true}},
        {{"call", "remove-handler"}, {"event", "web-message"}, {"token", message_token.value}},
        {{"call", "raised"}, {"raise", "web-message"}, {"handlers", 0}},
    };
    EXPECT_EQ(calls_after_creation(), expected);
}

TEST_F(WebView2StandIn, RecordsLinesThatAreNoEventsAndRaisesNothing) {
    ASSERT_TRUE(create_web_view());
    // One line for each way to fail: no JSON, an unknown kind, a missing uri, a header without its
    // value.
    const char* const lines[] = {
        "not json",
        R"({"raise":"explosion"})",
        R"({"raise":"new-window"})",
        R"({"raise":"app-request","uri":"app://oakvale/","headers":[["only a name"]]})",
    };
    for (const char* line : lines)
        EXPECT_EQ(stand_in().raise(line), -1) << line;
    run_queued();

    const std::vector<json> calls = calls_after_creation();
    // Exactly one record for each line, so nothing was raised besides. ASSERT, since the loop
    // indexes both lists.
    ASSERT_EQ(calls.size(), std::size(lines));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i]["call"], "bad-event");
        EXPECT_EQ(calls[i]["line"], lines[i]);
    }
}

TEST_F(WebView2StandIn, FailsCreationWhenAsked) {
    struct Case {
        const char* failure;
        bool through_environment_variable;
        HRESULT returned;
        std::optional<HRESULT> environment_completed;
        std::optional<HRESULT> controller_completed;
    };
    const Case cases[] = {
        {"environment-returns", false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {}, {}},
        {"environment-completes:0x80004004", false, S_OK, E_ABORT, {}},
        {"environment-completes", true, S_OK, E_FAIL, {}},
        {"controller-completes", false, S_OK, S_OK, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // A failure stays in force until it is cleared, so that of the last case must go first.
        stand_in().reset();
        // Lives for one turn of the loop, so the variable does not reach the next case.
        std::optional<test::ScopedEnvironmentVariable> variable;
        if (c.through_environment_variable)
            variable.emplace("OV_WEBVIEW2_STANDIN_FAIL", c.failure);
        else
            ASSERT_EQ(stand_in().set_failure(c.failure), 0);

        HRESULT returned = S_FALSE;
        std::optional<HRESULT> completed;
        environment = create_environment(L"C:\\data", &returned, &completed);
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(completed, c.environment_completed);
        // Comparing an empty optional with S_OK gives false, which fits a call that fails at once:
        // no handler, no environment.
        EXPECT_EQ(static_cast<bool>(environment), completed == S_OK);
        if (!environment) continue;
        std::optional<HRESULT> controller_completed;
        // Creates an environment anew, which succeeds because the failure asked for concerns the
        // controller alone.
        EXPECT_FALSE(create_web_view(&controller_completed));
        EXPECT_EQ(controller_completed, c.controller_completed);
    }
    EXPECT_EQ(stand_in().set_failure("browser-explodes"), -1);
}

// A listener on loopback, as a test in another process would have.
class LinkListener {
public:
    LinkListener() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The port stays 0, so the system picks a free one; getsockname then tells which, in
        // network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ::ntohs(address.sin_port);
    }
    ~LinkListener() {
        if (link_ != INVALID_SOCKET) ::closesocket(link_);
        ::closesocket(listener_);
        ::WSACleanup();
    }
    LinkListener(const LinkListener&) = delete;
    LinkListener& operator=(const LinkListener&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The stand-in's connection, made in CreateCoreWebView2EnvironmentWithOptions.
    bool accept_link() {
        // Blocks until a connection comes, so call it after the environment has been created.
        link_ = ::accept(listener_, nullptr, nullptr);
        return link_ != INVALID_SOCKET;
    }
    bool send(std::string_view bytes) {
        return ::send(link_, bytes.data(), static_cast<int>(bytes.size()), 0) ==
               static_cast<int>(bytes.size());
    }
    // The lines received until one has "call" `last`; a line short when the link stays silent
    // for 60 s (a limit against a hang, not a measure).
    std::vector<json> lines_until(std::string_view last) {
        std::vector<json> lines;
        std::string pending;
        for (;;) {
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                lines.push_back(json::parse(pending.substr(0, end)));
                pending.erase(0, end + 1);
                if (lines.back()["call"] == last) return lines;
            }
            WSAPOLLFD poll{link_, POLLRDNORM, 0};
            char buffer[4096];
            // WSAPoll gives the number of ready sockets: 1 here, 0 after the 60,000 ms, negative
            // on an error. Waiting first keeps recv from blocking without limit.
            if (::WSAPoll(&poll, 1, 60'000) != 1) return lines;
            const int received = ::recv(link_, buffer, sizeof buffer, 0);
            if (received <= 0) return lines;
            pending.append(buffer, static_cast<std::size_t>(received));
        }
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET link_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

// Runs the thread's messages until `done`; false when none came for 60 s (a limit against a
// hang, not a measure).
template <class Done>
bool run_messages_until(Done done) {
    // Asked before the first wait, so a condition already met returns at once. The limit counts
    // for each wait anew, not for the whole.
    while (!done()) {
        // With no handles given, WAIT_OBJECT_0 means that messages came.
        if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 60'000, QS_ALLINPUT) != WAIT_OBJECT_0)
            return false;
        run_queued();
    }
    return true;
}

TEST_F(WebView2StandIn, IsDrivenOverALoopbackLinkFromAnotherProcess) {
    LinkListener listener;
    std::optional<test::ScopedEnvironmentVariable> variable;
    // Set before the environment is created, as the link is made then.
    variable.emplace("OV_WEBVIEW2_STANDIN", listener.address());
    ASSERT_TRUE(create_web_view());
    ASSERT_TRUE(listener.accept_link());
    std::vector<std::string> messages;
    EventRegistrationToken token{};
    web_view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR text = nullptr;
                args->TryGetWebMessageAsString(&text);
                messages.push_back(take(text));
                return S_OK;
            })
            .get(),
        &token);

    // One send carries both lines, the first ended with CRLF and the second with LF, so the
    // splitting and both endings are covered.
    ASSERT_TRUE(listener.send(
        "{\"raise\":\"web-message\",\"source\":\"app://oakvale/\",\"text\":\"first\"}\r\n"
        "{\"raise\":\"web-message\",\"source\":\"app://oakvale/\",\"text\":\"second\"}\n"));
    ASSERT_TRUE(run_messages_until([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages, (std::vector<std::string>{"first", "second"}));

    std::vector<json> linked = listener.lines_until("raised");
    const std::vector<json> second = listener.lines_until("raised");
    linked.insert(linked.end(), second.begin(), second.end());
    EXPECT_EQ(linked, recorded_calls()) << "the link carries the record, line by line";
    // Two lines for the creations, one for the handler and two for the events; what was recorded
    // before the link was up counts too.
    ASSERT_EQ(linked.size(), 5u);
    EXPECT_EQ(linked[0]["call"], "create-environment");
    EXPECT_EQ(linked[2]["call"], "add-handler");
}

}  // namespace
}  // namespace ov::webview2_standin
