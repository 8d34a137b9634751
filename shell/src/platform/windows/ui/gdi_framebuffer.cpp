#include "platform/windows/ui/gdi_framebuffer.hpp"

#include <utility>

#include "platform/windows/win_text.hpp"

namespace ov::platform {

namespace {

// A memory device context of the screen's kind holding a bitmap, deleted when it goes.
struct MemoryDc {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ before = nullptr;
    explicit MemoryDc(HBITMAP bitmap) {
        if (dc != nullptr) before = ::SelectObject(dc, bitmap);
    }
    ~MemoryDc() {
        if (dc == nullptr) return;
        ::SelectObject(dc, before);
        ::DeleteDC(dc);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
};

// A window's device context, released when it goes.
struct WindowDc {
    HWND hwnd;
    HDC dc;
    explicit WindowDc(HWND window) : hwnd(window), dc(::GetDC(window)) {}
    ~WindowDc() {
        if (dc != nullptr) ::ReleaseDC(hwnd, dc);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
};

class GdiFramebuffer final : public Framebuffer {
public:
    explicit GdiFramebuffer(std::weak_ptr<WindowHandle> window) : m_window(std::move(window)) {}
    ~GdiFramebuffer() override { release(); }
    GdiFramebuffer(const GdiFramebuffer&) = delete;
    GdiFramebuffer& operator=(const GdiFramebuffer&) = delete;

    Result<void> set_size(std::uint32_t width, std::uint32_t height) override {
        if (m_bitmap != nullptr && width == m_width && height == m_height) return {};
        if (width == 0 || height == 0 || width > 32767 || height > 32767)
            return fail("the framebuffer size is out of range");
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap == nullptr)
            return fail(last_windows_error().with_context("cannot create the framebuffer bitmap"));
        release();
        m_bitmap = bitmap;
        m_bits = static_cast<std::uint32_t*>(bits);
        m_width = width;
        m_height = height;
        return {};
    }

    std::span<std::uint32_t> pixels() override {
        if (m_bitmap == nullptr) return {};
        ::GdiFlush();  // GDI may still be reading the bits for an earlier copy
        return {m_bits, std::size_t{m_width} * m_height};
    }

    Result<void> present() override {
        if (m_bitmap == nullptr) return fail("the framebuffer has no size");
        const auto window = m_window.lock();
        if (!window || window->hwnd == nullptr) return fail("the window is gone");
        const WindowDc target(window->hwnd);
        const MemoryDc source(m_bitmap);
        if (target.dc == nullptr || source.dc == nullptr)
            return fail("cannot get the window's device context");
        if (!::BitBlt(target.dc, 0, 0, static_cast<int>(m_width), static_cast<int>(m_height),
                      source.dc, 0, 0, SRCCOPY))
            return fail(last_windows_error().with_context("cannot copy the frame to the window"));
        ::ValidateRect(window->hwnd, nullptr);
        return {};
    }

private:
    void release() {
        if (m_bitmap != nullptr) ::DeleteObject(m_bitmap);
        m_bitmap = nullptr;
        m_bits = nullptr;
    }

    std::weak_ptr<WindowHandle> m_window;
    HBITMAP m_bitmap = nullptr;
    std::uint32_t* m_bits = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

}  // namespace

std::unique_ptr<Framebuffer> make_gdi_framebuffer(std::weak_ptr<WindowHandle> window) {
    return std::make_unique<GdiFramebuffer>(std::move(window));
}

}  // namespace ov::platform
