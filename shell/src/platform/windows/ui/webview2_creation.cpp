#include "platform/windows/ui/webview2_creation.hpp"

#include <fmt/format.h>

#include <memory>

#include "platform/executable.hpp"
#include "platform/windows/ui/webview2_handlers.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

using Clock = std::chrono::steady_clock;
using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

Error runtime_error(const std::string& detail) {
    return Error(
        fmt::format("the WebView2 runtime is missing or failed ({}); a player gets it from {}",
                    detail, WEBVIEW2_RUNTIME_PAGE));
}

std::string hresult_text(HRESULT result) {
    return fmt::format("error 0x{:08X}", static_cast<std::uint32_t>(result));
}

Result<CreateEnvironment> load_loader() {
    const auto executable = running_executable();
    if (!executable) return fail(executable.error());
    const auto path = executable->parent_path() / L"WebView2Loader.dll";
    const HMODULE loader = ::LoadLibraryW(path.c_str());
    if (loader == nullptr)
        return fail(last_windows_error().with_context("cannot load WebView2Loader.dll"));
    const auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) return fail("WebView2Loader.dll lacks the environment's creation");
    return create;
}

// Runs the thread's messages until done() holds or the deadline passes.
Result<void> run_messages_until(const std::function<bool()>& done, Clock::time_point deadline) {
    MSG message{};
    while (!done()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail("no answer in time");
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
        while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));  // for the event loop
                return fail("the program is ending");
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return {};
}

// One asynchronous result: shared with its handler, which may outlive a wait that gave up.
template <class T>
struct Pending {
    bool arrived = false;
    HRESULT result = E_PENDING;
    ComRef<T> object;

    HRESULT take(HRESULT outcome, T* made) {
        arrived = true;
        result = outcome;
        if (made != nullptr) {
            made->AddRef();
            object = ComRef<T>(made);
        }
        return S_OK;
    }
    Result<ComRef<T>> wait(Clock::time_point deadline, const char* what) const {
        if (auto waited = run_messages_until([this] { return arrived; }, deadline); !waited)
            return fail(runtime_error(fmt::format("{}: {}", what, waited.error().message())));
        if (FAILED(result) || !object)
            return fail(runtime_error(fmt::format("{}: {}", what, hresult_text(result))));
        return object;
    }
};

}  // namespace

Result<WebView2Parts> create_webview2(HWND parent, const std::filesystem::path& profile_dir,
                                      std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment))
        return fail(
            runtime_error("cannot enter a single-threaded apartment: " + hresult_text(apartment)));
    const auto create = load_loader();
    if (!create) return fail(runtime_error(create.error().long_form()));

    auto environment = std::make_shared<Pending<ICoreWebView2Environment>>();
    const HRESULT started = (*create)(
        nullptr, profile_dir.c_str(), nullptr,
        EnvironmentCompleted::make([environment](HRESULT outcome, ICoreWebView2Environment* made) {
            return environment->take(outcome, made);
        }).get());
    if (FAILED(started))
        return fail(runtime_error("cannot create the environment: " + hresult_text(started)));
    WebView2Parts parts;
    auto made_environment = environment->wait(deadline, "the environment");
    if (!made_environment) return fail(made_environment.error());
    parts.environment = std::move(*made_environment);

    auto controller = std::make_shared<Pending<ICoreWebView2Controller>>();
    const HRESULT asked = parts.environment->CreateCoreWebView2Controller(
        parent,
        ControllerCompleted::make([controller](HRESULT outcome, ICoreWebView2Controller* made) {
            return controller->take(outcome, made);
        }).get());
    if (FAILED(asked))
        return fail(runtime_error("cannot create the controller: " + hresult_text(asked)));
    auto made_controller = controller->wait(deadline, "the controller");
    if (!made_controller) return fail(made_controller.error());
    parts.controller = std::move(*made_controller);
    if (FAILED(parts.controller->get_CoreWebView2(parts.view.put())) || !parts.view)
        return fail(runtime_error("the controller has no web view"));
    return parts;
}

}  // namespace ov::platform
