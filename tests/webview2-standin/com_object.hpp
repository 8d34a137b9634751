// Small COM helpers for the stand-in and its tests (mingw-w64 has no WRL): a counted reference,
// reference counting with QueryInterface over one chain of interfaces, and handlers made of a
// function.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "webview2_sdk_stubs.hpp"

namespace ov::webview2_standin {

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(T* object) : object_(object) {  // NOLINT: takes a reference of its own
        if (object_) object_->AddRef();
    }
    ComRef(const ComRef& other) : ComRef(other.object_) {}
    template <class Derived>
    requires std::is_convertible_v<Derived*, T*> ComRef(const ComRef<Derived>& other)
        : ComRef(other.get()) {}  // NOLINT: as T* converts
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() {
        if (object_) object_->Release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // For an out parameter: drops the current object.
    T** put() {
        *this = ComRef();
        return &object_;
    }
    // Hands the reference over, as an out parameter of COM wants.
    T* detach() { return std::exchange(object_, nullptr); }

    template <class U>
    ComRef<U> query() const {
        ComRef<U> result;
        if (object_) object_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(result.put()));
        return result;
    }

private:
    T* object_ = nullptr;
};

template <class... Interfaces>
bool is_one_of(REFIID iid, InterfaceList<Interfaces...>) {
    return ((iid == __uuidof(Interfaces)) || ...);
}

// Reference counting and QueryInterface for a class implementing one chain of interfaces (each
// deriving from the one before), which `Base::interfaces` names: a pointer to the last
// (`Base::last_interface`) is a pointer to each of them.
template <class Base>
class ComObject : public Base {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid != __uuidof(IUnknown) && !is_one_of(iid, typename Base::interfaces{})) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<typename Base::last_interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{0};
};

template <class T, class... Args>
ComRef<T> make_object(Args&&... args) {
    return ComRef<T>(new T(std::forward<Args>(args)...));
}

// COM objects are deleted by their own Release, never through an interface pointer, whose
// destructor the SDK does not make virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Handler>
struct HandlerInterface : Handler {
    using interfaces = InterfaceList<Handler>;
    using last_interface = Handler;

protected:
    ~HandlerInterface() = default;
};
#pragma GCC diagnostic pop

// A handler interface of the SDK (one Invoke) implemented by a function.
template <class Handler, class Invoke = decltype(&Handler::Invoke)>
class FunctionHandler;

template <class Handler, class... Args>
class FunctionHandler<Handler, HRESULT (Handler::*)(Args...)>
    : public ComObject<HandlerInterface<Handler>> {
public:
    explicit FunctionHandler(std::function<HRESULT(Args...)> function)
        : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    std::function<HRESULT(Args...)> function_;
};

template <class Handler, class Function>
ComRef<Handler> handler(Function function) {
    return ComRef<Handler>(new FunctionHandler<Handler>(std::move(function)));
}

}  // namespace ov::webview2_standin
