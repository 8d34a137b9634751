#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "platform/windows/ui/com_ref.hpp"

namespace ov::platform {

// A COM callback object (a completion or event handler of the web view) whose Invoke calls a
// function. mingw has no WRL to make these.
template <class Interface, const IID& INTERFACE_ID, class... Args>
class ComHandler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComRef<Interface> make(Function function) {
        return ComRef<Interface>(new ComHandler(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, INTERFACE_ID)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return m_function ? m_function(args...) : S_OK;
    }

private:
    explicit ComHandler(Function function) : m_function(std::move(function)) {}
    ~ComHandler() = default;

    std::atomic<ULONG> m_references{1};
    Function m_function;
};

}  // namespace ov::platform
