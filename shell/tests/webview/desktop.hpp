#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "platform/web_view.hpp"
#include "platform/window.hpp"
#include "test_support.hpp"

namespace ov::test {

// A text that a top-level document posted through window.ipc, with that document's address.
struct PostedText {
    std::string text;
    std::string url;
};

// The real main window (and, once opened, the web view) on the X server of the test, driven by
// running GTK's main loop until what a test waits for has happened.
class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    struct ViewOptions {
        std::string first_url;  // the login page when empty
        std::string document_script;
        std::filesystem::path profile_dir;  // a folder of the test when empty
    };
    // Opens the view and waits until its first page has loaded (or failed to).
    void open_web_view(ViewOptions options = {});
    void close_web_view() { m_view.reset(); }

    platform::Window& window() { return *m_window; }
    platform::WebView& view() { return *m_view; }
    GtkWidget* toplevel() const;

    // Runs the loop until done() holds (true) or the time is up (false).
    bool wait_for(const std::function<bool()>& done, double seconds = 20);
    // Runs the loop for this long.
    void run_for(double seconds);

    // Every window event so far; every text posted so far.
    std::vector<platform::WindowEvent> events;
    std::vector<PostedText> texts;
    std::vector<std::string> new_windows;  // the addresses of new_window_requests
    std::vector<platform::NewWindowRequest> new_window_requests;
    // Called for each window event after it is recorded.
    std::function<void(const platform::WindowEvent&)> on_event;

    // The posted page messages (JSON objects) of this kind, or all but probes when kind is empty.
    std::vector<Json> messages(const std::string& kind = "") const;
    // Waits for the count-th message of this kind (1 = the first) and returns it.
    Json wait_message(const std::string& kind, std::size_t count = 1);

    // The value of a script expression in the current page (awaited when it is a promise), taken
    // through window.ipc; {"error": text} when it throws.
    Json probe(const std::string& expression);
    // The same without failing: nullopt when no answer came in time (a page still loading).
    std::optional<Json> try_probe(const std::string& expression, double seconds);
    // Loads a URL and waits until its document has posted a probe answer.
    void load_and_wait(const std::string& url);

    // Sends a key down and up through GTK, as the X server would; with a time stamp of its own
    // unless one is given (GDK_CURRENT_TIME, 0, as synthetic keys carry).
    void press_key(guint keyval, std::optional<guint32> time = std::nullopt);
    // A click of the first mouse button at a point of the web view (logical pixels), sent
    // through GTK as the X server would.
    void click(double x, double y);
    // Saves the window as <build>/artifacts/screenshots/<name>.png; with page, once the page
    // has painted with its fonts.
    void screenshot(const std::string& name, bool page = true);
    // The window's client area as the X server shows it.
    GdkPixbuf* capture() const;

private:
    std::unique_ptr<platform::Window> m_window;
    std::unique_ptr<platform::WebView> m_view;
    TempDir m_scratch;
    guint m_tick = 0;
    int m_probe_id = 0;
    guint32 m_key_time = 1000;
    // What the web engine reported about loads since the view was opened (a page that does not
    // load says why, or that nothing was reported at all).
    std::vector<std::string> m_load_reports;
    int m_loads_ended = 0;
    void watch_loads();
    // m_load_reports and the connections of the port of url, for a failure message.
    std::string load_reports(const std::string& url) const;
};

std::size_t count_of(const std::vector<platform::WindowEvent>& events, std::size_t index);

}  // namespace ov::test
