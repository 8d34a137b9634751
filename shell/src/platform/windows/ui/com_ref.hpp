#pragma once

#include <windows.h>

#include <utility>

namespace ov::platform {

// A counted reference to a COM object: released when it goes, added to when copied.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already holds.
    explicit ComRef(T* adopted) : m_object(adopted) {}
    ComRef(const ComRef& other) : m_object(other.m_object) {
        if (m_object != nullptr) m_object->AddRef();
    }
    ComRef(ComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (m_object != nullptr) std::exchange(m_object, nullptr)->Release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For an out parameter that hands over a reference.
    T** put() {
        reset();
        return &m_object;
    }

    // The object's interface U (with its IID), or none.
    template <class U>
    ComRef<U> query(const IID& iid) const {
        U* other = nullptr;
        if (m_object == nullptr ||
            FAILED(m_object->QueryInterface(iid, reinterpret_cast<void**>(&other))))
            return {};
        return ComRef<U>(other);
    }

private:
    T* m_object = nullptr;
};

}  // namespace ov::platform
