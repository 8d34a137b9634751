#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "core/error.hpp"

namespace ov::platform {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// The events of the main window that the shell reacts to; the window library's other events
// never reach the shell.
struct WindowResized {
    PhysicalSize size;  // the new client size in physical pixels
};
struct WindowCloseRequested {};
struct EscapePressed {};  // the Escape key going down (repeats included)
struct RedrawRequested {};
using WindowEvent =
    std::variant<WindowResized, WindowCloseRequested, EscapePressed, RedrawRequested>;

// A software framebuffer presented into the main window's client area (the game view's surface).
// Pixels are 32-bit words 0x00RRGGBB, rows top to bottom, width pixels per row, no gaps.
class Framebuffer {
public:
    virtual ~Framebuffer() = default;
    virtual Result<void> set_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::span<std::uint32_t> pixels() = 0;
    virtual Result<void> present() = 0;
};

// The main window. All calls on the main thread; failures of the operations are dropped.
class Window {
public:
    virtual ~Window() = default;
    virtual PhysicalSize client_size() const = 0;
    virtual double scale_factor() const = 0;
    virtual bool minimised() const = 0;
    virtual void request_redraw() = 0;
    virtual void focus() = 0;       // keyboard focus; makes it the foreground window
    virtual void unminimise() = 0;  // restore when minimised
    virtual void set_always_on_top(bool on) = 0;
    // A framebuffer presenter for this window; shown in the web view's place while it is hidden.
    virtual Result<std::unique_ptr<Framebuffer>> create_framebuffer() = 0;
};

}  // namespace ov::platform
