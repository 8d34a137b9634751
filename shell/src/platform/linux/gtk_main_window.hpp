#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <memory>

#include "platform/web_view.hpp"
#include "platform/window.hpp"

namespace ov::platform {

struct Canvas;

// The main window on GTK 3: a GtkOverlay whose main child is the drawing area of the game view's
// framebuffer, with the web view laid over it at its bounds. The drawing area shows only while
// the web view is hidden.
class GtkMainWindow final : public Window {
public:
    static Result<std::unique_ptr<GtkMainWindow>> create(std::function<void(WindowEvent)> on_event);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    PhysicalSize client_size() const override;
    double scale_factor() const override;
    bool minimised() const override;
    void request_redraw() override;
    void focus() override;
    void unminimise() override;
    void set_always_on_top(bool on) override;
    Result<std::unique_ptr<Framebuffer>> create_framebuffer() override;

    // For the web view: placed over the drawing area at the given bounds (logical pixels).
    void attach_web_view(GtkWidget* view, LogicalRect bounds);
    void set_web_view_bounds(LogicalRect bounds);
    void set_web_view_visible(bool visible);
    void detach_web_view();

private:
    explicit GtkMainWindow(std::function<void(WindowEvent)> on_event);
    void emit(WindowEvent event);
    bool first_sight_of_key(guint32 time);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                      gpointer self);

    std::function<void(WindowEvent)> m_on_event;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_overlay = nullptr;
    GtkWidget* m_canvas_area = nullptr;
    GtkWidget* m_web_view = nullptr;
    LogicalRect m_web_view_bounds;
    PhysicalSize m_last_size;
    std::array<guint32, 16> m_recent_key_times{};
    std::size_t m_next_key_slot = 0;
    bool m_redraw_requested = false;
    std::shared_ptr<Canvas> m_canvas;
};

}  // namespace ov::platform
