#include "platform/linux/gtk_main_window.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/executable.hpp"
#include "platform/ui_factory.hpp"

namespace ov::platform {

namespace {

constexpr int DEFAULT_WIDTH = 1600;
constexpr int DEFAULT_HEIGHT = 900;
constexpr int MIN_WIDTH = 1024;
constexpr int MIN_HEIGHT = 600;

// The desktop entry's name and StartupWMClass, and the icon's name in the icon theme
// (packaging/): the desktop matches the window to its entry through the X11 class and the
// Wayland app id, both taken from these names.
constexpr const char* APP_ID = "example.oakvale.Oakvale";

// The icon from the icon theme when it is installed there; else the one an unpacked package
// holds beside the program (<prefix>/games/ov-shell and <prefix>/share/icons/...).
void set_window_icon(GtkWindow* window) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), APP_ID)) {
        gtk_window_set_icon_name(window, APP_ID);
        return;
    }
    const auto executable = running_executable();
    if (!executable) return;
    const auto icon = executable->parent_path().parent_path() / "share/icons/hicolor/256x256/apps" /
                      (std::string(APP_ID) + ".png");
    gtk_window_set_icon_from_file(window, icon.c_str(), nullptr);  // no icon when it is missing
}

}  // namespace

// What the window and its framebuffers share: the surface last presented and the state of the
// drawing area's redraws. Framebuffers hold it weakly, so either side may go first.
struct Canvas {
    GtkWidget* area = nullptr;
    cairo_surface_t* shown = nullptr;  // a reference of its own
    const void* shown_owner = nullptr;
    bool present_pending = false;  // a draw queued by present() alone
    bool in_draw = false;          // the drawing area's draw handler is running

    void show(cairo_surface_t* surface, const void* owner) {
        if (surface != nullptr) cairo_surface_reference(surface);
        if (shown != nullptr) cairo_surface_destroy(shown);
        shown = surface;
        shown_owner = owner;
        // Inside the draw handler the frame is copied right after the event; queuing another
        // draw from there would paint forever.
        if (in_draw || area == nullptr) return;
        present_pending = true;
        gtk_widget_queue_draw(area);
    }
    ~Canvas() {
        if (shown != nullptr) cairo_surface_destroy(shown);
    }
};

namespace {

// A cairo RGB24 image surface (32-bit 0x00RRGGBB words, stride exactly 4 x width) presented by
// copying it into the drawing area.
class CairoFramebuffer final : public Framebuffer {
public:
    explicit CairoFramebuffer(std::weak_ptr<Canvas> canvas) : m_canvas(std::move(canvas)) {}
    ~CairoFramebuffer() override {
        if (auto canvas = m_canvas.lock(); canvas && canvas->shown_owner == this)
            canvas->show(nullptr, nullptr);
        if (m_surface != nullptr) cairo_surface_destroy(m_surface);
    }
    CairoFramebuffer(const CairoFramebuffer&) = delete;
    CairoFramebuffer& operator=(const CairoFramebuffer&) = delete;

    Result<void> set_size(std::uint32_t width, std::uint32_t height) override {
        if (m_surface != nullptr && width == m_width && height == m_height) return {};
        if (width == 0 || height == 0 || width > 32767 || height > 32767)
            return fail("the framebuffer size is out of range");
        cairo_surface_t* surface = cairo_image_surface_create(
            CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return fail("cannot create the framebuffer surface");
        }
        if (m_surface != nullptr) cairo_surface_destroy(m_surface);
        m_surface = surface;
        m_width = width;
        m_height = height;
        return {};
    }

    std::span<std::uint32_t> pixels() override {
        if (m_surface == nullptr) return {};
        cairo_surface_flush(m_surface);
        auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(m_surface));
        return {data, std::size_t{m_width} * m_height};
    }

    Result<void> present() override {
        if (m_surface == nullptr) return fail("the framebuffer has no size");
        const auto canvas = m_canvas.lock();
        if (!canvas) return fail("the window is gone");
        cairo_surface_mark_dirty(m_surface);
        canvas->show(m_surface, this);
        return {};
    }

private:
    std::weak_ptr<Canvas> m_canvas;
    cairo_surface_t* m_surface = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

std::uint32_t physical(int logical, int scale) {
    return logical <= 0 ? 0
                        : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

}  // namespace

Result<std::unique_ptr<GtkMainWindow>> GtkMainWindow::create(
    std::function<void(WindowEvent)> on_event) {
    g_set_prgname(APP_ID);
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot start the window library (no display?)");
    // After the start, which sets the class from the program's name with a capital first letter.
    gdk_set_program_class(APP_ID);
    return std::unique_ptr<GtkMainWindow>(new GtkMainWindow(std::move(on_event)));
}

GtkMainWindow::GtkMainWindow(std::function<void(WindowEvent)> on_event)
    : m_on_event(std::move(on_event)), m_canvas(std::make_shared<Canvas>()) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), "Oakvale");
    set_window_icon(GTK_WINDOW(m_window));
    gtk_window_set_default_size(GTK_WINDOW(m_window), DEFAULT_WIDTH, DEFAULT_HEIGHT);
    GdkGeometry hints{};
    hints.min_width = MIN_WIDTH;
    hints.min_height = MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    m_overlay = gtk_overlay_new();
    m_canvas_area = gtk_drawing_area_new();
    m_canvas->area = m_canvas_area;
    gtk_container_add(GTK_CONTAINER(m_overlay), m_canvas_area);
    gtk_container_add(GTK_CONTAINER(m_window), m_overlay);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_overlay, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(m_overlay, "get-child-position", G_CALLBACK(on_child_position), this);
    g_signal_connect(m_canvas_area, "draw", G_CALLBACK(on_draw), this);
    gtk_widget_show_all(m_window);
}

GtkMainWindow::~GtkMainWindow() {
    m_canvas->area = nullptr;
    for (GtkWidget* widget : {m_window, m_overlay, m_canvas_area})
        g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(m_window);
}

void GtkMainWindow::emit(WindowEvent event) {
    if (m_on_event) m_on_event(std::move(event));
}

PhysicalSize GtkMainWindow::client_size() const {
    const int scale = gtk_widget_get_scale_factor(m_window);
    if (gtk_widget_get_realized(m_overlay))
        return {physical(gtk_widget_get_allocated_width(m_overlay), scale),
                physical(gtk_widget_get_allocated_height(m_overlay), scale)};
    // Not laid out yet: the size the window is about to get.
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    return {physical(width, scale), physical(height, scale)};
}

double GtkMainWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(m_window);
}

bool GtkMainWindow::minimised() const {
    GdkWindow* window = gtk_widget_get_window(m_window);
    return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void GtkMainWindow::request_redraw() {
    m_redraw_requested = true;
    gtk_widget_queue_draw(m_canvas_area);
}

void GtkMainWindow::focus() {
    gtk_window_present(GTK_WINDOW(m_window));
}

void GtkMainWindow::unminimise() {
    gtk_window_deiconify(GTK_WINDOW(m_window));
}

void GtkMainWindow::set_always_on_top(bool on) {
    gtk_window_set_keep_above(GTK_WINDOW(m_window), on ? TRUE : FALSE);
}

Result<std::unique_ptr<Framebuffer>> GtkMainWindow::create_framebuffer() {
    return std::make_unique<CairoFramebuffer>(m_canvas);
}

void GtkMainWindow::attach_web_view(GtkWidget* view, LogicalRect bounds) {
    m_web_view = view;
    m_web_view_bounds = bounds;
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), view);
    set_web_view_visible(true);
}

void GtkMainWindow::detach_web_view() {
    set_web_view_visible(false);
    m_web_view = nullptr;
}

void GtkMainWindow::set_web_view_bounds(LogicalRect bounds) {
    m_web_view_bounds = bounds;
    if (m_web_view != nullptr) gtk_widget_queue_resize(m_web_view);
}

void GtkMainWindow::set_web_view_visible(bool visible) {
    if (m_web_view != nullptr) {
        gtk_widget_set_visible(m_web_view, visible);
        // Hiding took the keyboard focus from the view; shown again, the page is to hear keys.
        if (visible) gtk_widget_grab_focus(m_web_view);
    }
    gtk_widget_set_visible(m_canvas_area, !visible);
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkMainWindow*>(self)->emit(WindowCloseRequested{});
    return TRUE;  // the shell decides when the process ends
}

gboolean GtkMainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    if (event->keyval == GDK_KEY_Escape && window.first_sight_of_key(event->time))
        window.emit(EscapePressed{});
    return FALSE;  // the page sees every key as well
}

bool GtkMainWindow::first_sight_of_key(guint32 time) {
    // The web view hands a key its page left alone back to the window as the same event, with
    // the same time stamp, possibly after later keys: that second pass is no new key press.
    // A key without a time stamp (a synthetic one) cannot be told from its second pass, and the
    // ring starts as zeros: it always counts as new (an extra "end" ends nothing more).
    if (time == GDK_CURRENT_TIME) return true;
    if (std::ranges::find(m_recent_key_times, time) != m_recent_key_times.end()) return false;
    m_recent_key_times[m_next_key_slot] = time;
    m_next_key_slot = (m_next_key_slot + 1) % m_recent_key_times.size();
    return true;
}

void GtkMainWindow::on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    const int scale = gtk_widget_get_scale_factor(widget);
    const PhysicalSize size{physical(allocation->width, scale),
                            physical(allocation->height, scale)};
    if (size == window.m_last_size) return;
    window.m_last_size = size;
    window.emit(WindowResized{size});
}

gboolean GtkMainWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    Canvas& canvas = *window.m_canvas;
    const bool only_a_present = canvas.present_pending && !window.m_redraw_requested;
    canvas.present_pending = false;
    window.m_redraw_requested = false;
    if (!only_a_present) {
        canvas.in_draw = true;
        window.emit(RedrawRequested{});
        canvas.in_draw = false;
    }
    if (canvas.shown != nullptr) {
        // The surface holds physical pixels; the drawing area counts logical ones.
        const double scale = gtk_widget_get_scale_factor(widget);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_surface(cr, canvas.shown, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    } else {
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_paint(cr);
    return TRUE;
}

gboolean GtkMainWindow::on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                          gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    if (child != window.m_web_view) return FALSE;
    const LogicalRect& bounds = window.m_web_view_bounds;
    allocation->x = static_cast<int>(std::lround(bounds.x));
    allocation->y = static_cast<int>(std::lround(bounds.y));
    allocation->width = std::max(1, static_cast<int>(std::lround(bounds.width)));
    allocation->height = std::max(1, static_cast<int>(std::lround(bounds.height)));
    return TRUE;
}

Result<std::unique_ptr<Window>> create_main_window(std::function<void(WindowEvent)> on_event) {
    auto window = GtkMainWindow::create(std::move(on_event));
    if (!window) return fail(std::move(window).error());
    return std::unique_ptr<Window>(std::move(*window));
}

}  // namespace ov::platform
