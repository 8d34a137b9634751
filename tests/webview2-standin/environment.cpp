// The loader's entry point and the environment it makes.
#include <objbase.h>

#include "dispatcher.hpp"
#include "http_objects.hpp"
#include "link.hpp"
#include "record.hpp"
#include "text.hpp"
#include "web_view.hpp"

namespace ov::webview2_standin {
namespace {

using nlohmann::json;

// Keeps a missing argument apart from an empty one in the record: null against "".
json text_or_null(PCWSTR text) {
    return text ? json(utf8(text)) : json(nullptr);
}

// Controllers are delivered later, from the calling thread's message loop, while requests and
// responses are made before the call returns.
class Environment final : public ComObject<NotImplemented<ICoreWebView2Environment2>> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Recorded before the handler is checked, so a refused call shows up too.
        record(
            {{"call", "create-controller"}, {"parent", reinterpret_cast<std::uintptr_t>(parent)}});
        if (!handler) return E_POINTER;
        // Looked up during the call and carried along, so the outcome does not depend on when the
        // posted work runs.
        const std::optional<HRESULT> failure = failure_at(FailingStep::ControllerCompletes);
        // The ComRef holds a reference until the work has run, since the caller may release its
        // own as soon as this call returns.
        const bool posted = post_here([parent, handler = ComRef(handler), failure] {
            // The parent is tested only now because it can be destroyed between the call and its
            // completion. A chosen failure goes before that test.
            if (failure) {
                handler->Invoke(*failure, nullptr);
            } else if (!::IsWindow(parent)) {
                handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            } else {
                const auto web_view = make_object<WebView>();
                const auto controller = make_object<Controller>(web_view);
                // Set before the host receives the controller, and with the same window this work
                // was posted to, so events come on the thread that asked.
                raise_events_in(web_view.get(), this_thread_dispatcher());
                handler->Invoke(S_OK, controller.get());
            }
        });
        return posted ? S_OK : E_UNEXPECTED;
    }

    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        // The object's reference passes to the caller through detach, and the caller has to
        // release it.
        if (!response) return E_POINTER;
        *response =
            make_response(content, status, utf8(reason), parse_header_text(utf8(headers))).detach();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE
    CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* post_data, LPCWSTR headers,
                             ICoreWebView2WebResourceRequest** request) override {
        if (!request) return E_POINTER;
        *request =
            make_request(utf8(uri), utf8(method), post_data, parse_header_text(utf8(headers)))
                .detach();
        return S_OK;
    }
};

// Posted work and the link's thread run code of this DLL after the host might free it.
void pin_module() {
    // The pin keeps the module loaded until the process ends, however often the host frees it.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&pin_module), &module);
}

}  // namespace
}  // namespace ov::webview2_standin

using namespace ov::webview2_standin;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Comes first, so the module is already pinned when work is posted below.
    pin_module();
    follow_environment_settings();
    record({{"call", "create-environment"},
            {"browser_folder", text_or_null(browser_folder)},
            {"user_data_folder", text_or_null(user_data_folder)},
            {"options", options != nullptr}});
    if (!handler) return E_POINTER;
    // A failure here is the call's own result and the handler is never invoked. With
    // EnvironmentCompletes the call returns S_OK and the handler gets the error.
    if (const auto failure = failure_at(FailingStep::EnvironmentReturns)) return *failure;
    const std::optional<HRESULT> failure = failure_at(FailingStep::EnvironmentCompletes);
    const bool posted = post_here([handler = ComRef(handler), failure] {
        if (failure) {
            handler->Invoke(*failure, nullptr);
            return;
        }
        // The temporary lives until Invoke returns, so a handler that keeps the environment must
        // add a reference.
        handler->Invoke(S_OK, make_object<Environment>().get());
    });
    // If nothing could be queued, the handler will not run, and this result is the only sign of
    // it.
    return posted ? S_OK : E_UNEXPECTED;
}
