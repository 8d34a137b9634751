/*
 * Drives the real window and web view from a test by running GTK's main loop on the test's own
 * thread. Callbacks of the window, the page and the engine append to vectors while the loop runs,
 * and the waits check those vectors between iterations. Scripts return nothing directly: a probe
 * makes the page post its result with an id, and the answer is picked out of the recorded texts.
 * Input is made as GDK events and handed to GTK. When a load or a wait fails, the recorded engine
 * reports and the port's TCP connections go into the failure message.
 */
#include "desktop.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "main/page/app_scheme.hpp"
#include "platform/app_origin.hpp"
#include "platform/ui_factory.hpp"

namespace ov::test {

namespace {

using Clock = std::chrono::steady_clock;

// Searches depth first and returns the first web view, or null when there is none. The result is a
// borrowed pointer: g_list_free releases the list that GTK allocated, not the widgets in it.
GtkWidget* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// Building a std::string from a null pointer is undefined, and WebKit may have no address to give.
std::string text_or_none(const char* text) {
    return text != nullptr ? text : "(none)";
}

// A line of `ss` without its padding.
std::string squeezed(std::string_view line) {
    // Drops a space that follows another space, then trims the end and puts one newline back:
    // "ESTAB  0   0 \n" becomes "ESTAB 0 0\n".
    std::string text;
    for (const char c : line)
        if (!(c == ' ' && !text.empty() && text.back() == ' ')) text += c;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text + "\n";
}

// The lines of `ss` for the TCP connections to or from the port of a URL, with their queues
// and processes: whether a request waits unread at the server or was never sent.
std::string connections_of(const std::string& url) {
    // Looks for the colon after "://", so the one in the scheme is not taken for the port's. A
    // missing "://" passes npos on to the check below.
    const auto host = url.find("://");
    const auto colon = host == std::string::npos ? host : url.find(':', host + 3);
    if (colon == std::string::npos) return "(no port in the address)\n";
    const std::string port = ":" + url.substr(colon + 1, url.find('/', colon) - colon - 1) + " ";
    FILE* ss = popen("ss -tnapi 2>&1", "r");
    if (ss == nullptr) return "(ss did not run)\n";
    std::string lines;
    char line[4096];
    bool keep = false;
    while (fgets(line, sizeof line, ss) != nullptr) {
        // -i puts a connection's details on the line after it, indented.
        if (line[0] != ' ' && line[0] != '\t')
            keep = std::string_view(line).find(port) != std::string_view::npos;
        // An indented line does not change keep, so details follow the decision made for the
        // connection line above them.
        if (keep) lines += squeezed(line);
    }
    pclose(ss);
    return lines.empty() ? "(none)\n" : lines;
}

using Reports = std::vector<std::string>;

void report_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer reports) {
    static_cast<Reports*>(reports)->push_back("load-changed " + std::to_string(event) + " " +
                                              text_or_none(webkit_web_view_get_uri(view)));
}

// A failed load also ends with this event.
void count_load_end(WebKitWebView*, WebKitLoadEvent event, gpointer ended) {
    if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(ended);
}

// Returning FALSE leaves the failure to WebKit's own handling; this handler just records it.
gboolean report_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                            gpointer reports) {
    static_cast<Reports*>(reports)->push_back(
        "load-failed " + std::to_string(event) + " " + text_or_none(uri) + ": " +
        text_or_none(error != nullptr ? error->message : nullptr));
    return FALSE;
}

void report_web_process_end(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer reports) {
    static_cast<Reports*>(reports)->push_back("web-process-terminated " + std::to_string(reason));
}

}  // namespace

// The window callback holds this, so the object has to stay where it is. An event is recorded
// before on_event runs, so that hook already finds it in events.
Desktop::Desktop() {
    auto window = platform::create_main_window([this](platform::WindowEvent event) {
        events.push_back(event);
        if (on_event) on_event(event);
    });
    if (!window) throw std::runtime_error(window.error().long_form());
    m_window = std::move(*window);
    // Wakes the loop now and then, so that waits see the time pass. Below GTK's layout and
    // redraw priority: a wait whose check takes longer than the tick would otherwise always
    // find the tick ready and never let the window resize or paint.
    m_tick = g_timeout_add_full(
        G_PRIORITY_LOW, 20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
        nullptr);
}

// The view goes before the window that holds it, and the loop then runs briefly so that GTK can
// finish the teardown. The tick is removed last: run_for blocks in the loop and needs the tick to
// notice that its time is up.
Desktop::~Desktop() {
    m_view.reset();
    m_window.reset();
    run_for(0.1);
    g_source_remove(m_tick);
}

void Desktop::open_web_view(ViewOptions options) {
    platform::WebViewSettings settings;
    settings.profile_dir =
        options.profile_dir.empty() ? m_scratch / "webview" : options.profile_dir;
    // Kept as a separate string because settings is moved away below, while the failure message
    // still needs the address.
    const std::string first_url =
        options.first_url.empty() ? platform::app_page_url("login.html") : options.first_url;
    settings.first_url = first_url;
    settings.document_script = options.document_script;
    settings.app_scheme = answer_app_request;
    settings.on_message = [this](std::string text, std::string url) {
        texts.push_back({std::move(text), std::move(url)});
    };
    settings.on_new_window = [this](platform::NewWindowRequest request) {
        // The address is copied first, as the next line moves the request away. Both vectors
        // therefore stay in step, index by index.
        new_windows.push_back(request.url);
        new_window_requests.push_back(std::move(request));
    };
    auto view = platform::create_web_view(*m_window, std::move(settings));
    if (!view) throw std::runtime_error(view.error().long_form());
    m_view = std::move(*view);
    // Has to come before the wait below, which depends on the counter that these signal handlers
    // raise.
    watch_loads();
    // A load that replaces the first one while that is still provisional can stall in the
    // engine: the request is never written to the connection that the engine opened ahead of
    // it. The shell's own first page is served in-process, so each test starts from a page that
    // has loaded, as the shell does.
    if (!wait_for([this] { return m_loads_ended > 0; }))
        ADD_FAILURE() << "the first page did not load: " << load_reports(first_url);
}

// Starts the records afresh for a newly opened view. The handlers get pointers to members of this
// object, so the view must not outlive it; the destructor resets the view first. If no web view is
// found, nothing is connected and the wait in open_web_view runs into its time limit.
void Desktop::watch_loads() {
    m_load_reports.clear();
    m_loads_ended = 0;
    GtkWidget* view = find_web_view(toplevel());
    if (view == nullptr) return;
    g_signal_connect(view, "load-changed", G_CALLBACK(report_load_changed), &m_load_reports);
    g_signal_connect(view, "load-changed", G_CALLBACK(count_load_end), &m_loads_ended);
    g_signal_connect(view, "load-failed", G_CALLBACK(report_load_failed), &m_load_reports);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(report_web_process_end),
                     &m_load_reports);
}

// Picks the window by its title, since GTK's list can hold other top-level windows, and some may
// have no title. Returns null when none matches, and the last match if there are several. The list
// is freed, the windows are not.
GtkWidget* Desktop::toplevel() const {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (title != nullptr && std::string(title) == "Oakvale") found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    return found;
}

bool Desktop::wait_for(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop, even with a limit of zero.
    while (!done()) {
        if (Clock::now() > end) return false;
        // Blocks until some source is ready; the 20 ms tick bounds that sleep so the time limit is
        // noticed. A check may itself run the loop, as in load_and_wait, and the wait can then
        // overrun its limit by the length of that check.
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

void Desktop::run_for(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
}

// Parses the recorded texts again on each call and keeps their order of arrival. Texts that are
// not JSON, not an object or without a "t" are skipped, because a page may post anything.
std::vector<Json> Desktop::messages(const std::string& kind) const {
    std::vector<Json> found;
    for (const auto& posted : texts) {
        // The parser would end the text at a NUL byte; no message of a page holds one.
        if (posted.text.find('\0') != std::string::npos) continue;
        Json value = Json::parse(posted.text, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded() || !value.is_object() || !value.contains("t")) continue;
        const auto& t = value["t"];
        if (kind.empty() ? t != "probe" : t == kind) found.push_back(std::move(value));
    }
    return found;
}

// Counts from the first message ever recorded, not from the time of the call, so a message that
// came earlier satisfies it at once. The count must be at least 1, as it is turned into an index.
// On a timeout the test is marked as failed and a null value returned, so the caller carries on.
Json Desktop::wait_message(const std::string& kind, std::size_t count) {
    const bool arrived = wait_for([&] { return messages(kind).size() >= count; });
    if (!arrived) {
        ADD_FAILURE() << "no message \"" << kind << "\" number " << count;
        return nullptr;
    }
    return messages(kind)[count - 1];
}

std::optional<Json> Desktop::try_probe(const std::string& expression, double seconds) {
    // A fresh id for each probe keeps a late answer to one that timed out from being taken for
    // this one's.
    const int id = ++m_probe_id;
    // JSON.stringify drops keys whose value is undefined, so undefined is sent as null and the
    // answer always has a "v".
    const std::string answer =
        "function (v) { window.ipc.postMessage(JSON.stringify({t: 'probe', id: " +
        std::to_string(id) + ", v: v === undefined ? null : v})); }";
    const std::string failure =
        "function (e) { window.ipc.postMessage(JSON.stringify({t: 'probe', id: " +
        std::to_string(id) + ", v: {error: String(e)}})); }";
    // Evaluating the expression inside then() turns a thrown error into a rejection and awaits a
    // promise. A syntax error stops the whole script before it runs, so it gives no answer and
    // ends in the timeout.
    m_view->run_script("Promise.resolve().then(function () { return (" + expression +
                       "); }).then(" + answer + ", " + failure + ");");
    std::optional<Json> result;
    wait_for(
        [&] {
            for (const auto& message : messages("probe"))
                if (message["id"] == id) result = message["v"];
            return result.has_value();
        },
        seconds);
    return result;
}

Json Desktop::probe(const std::string& expression) {
    auto result = try_probe(expression, 20);
    if (!result) ADD_FAILURE() << "no answer to the probe " << expression;
    return result.value_or(nullptr);
}

void Desktop::load_and_wait(const std::string& url) {
    m_view->load_url(url);
    std::optional<Json> shown;
    const bool loaded = wait_for([&] {
        shown = try_probe("[document.readyState, location.href]", 1);
        return shown == Json::array({"complete", url});
    });
    if (!loaded)
        ADD_FAILURE() << "the page did not load: " << url << "; the view shows "
                      << (shown ? shown->dump() : "nothing (no answer to the last probe)") << "; "
                      << load_reports(url);
}

// The engine's reports were collected along the way, but the connections are looked up now, so
// they show the state at the moment of the failure.
std::string Desktop::load_reports(const std::string& url) const {
    std::string reports;
    for (const auto& report : m_load_reports)
        reports += "\n  " + report;
    return "the engine reported, since the view was opened:" +
           (reports.empty() ? std::string(" nothing") : reports) +
           "\nthe TCP connections of the port of " + url + ":\n" + connections_of(url);
}

void Desktop::press_key(guint keyval, std::optional<guint32> key_time) {
    GdkWindow* window = gtk_widget_get_window(toplevel());
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint key_count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                      &key_count);
    // Without a given time, the counter moves on by 10: the first key gets 1010, the next event
    // 1020. Clicks use the same counter, so the order of mixed input shows in the stamps. Press
    // and release share one stamp.
    const guint32 time = key_time ? * key_time : m_key_time += 10;
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event needs one of its own;
        // otherwise the real window would lose a reference with each event.
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = time;
        event->key.keyval = keyval;
        // A key that the display's keymap lacks gets code 0 and group 0, and then keyval alone
        // identifies it.
        event->key.hardware_keycode = key_count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = key_count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

void Desktop::click(double x, double y) {
    // The target is the widget that has the focus, so the view must be focused first. The
    // coordinates count from the top left of that widget's GDK window.
    GtkWidget* view = gtk_window_get_focus(GTK_WINDOW(toplevel()));
    if (view == nullptr) throw std::runtime_error("no focused web view to click");
    GdkWindow* window = gtk_widget_get_window(view);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    const guint32 time = m_key_time += 10;
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = time;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// The caller owns the returned pixbuf and has to unref it. The result can be null when the window
// could not be read.
GdkPixbuf* Desktop::capture() const {
    GtkWidget* widget = toplevel();
    return gdk_pixbuf_get_from_window(gtk_widget_get_window(widget), 0, 0,
                                      gtk_widget_get_allocated_width(widget),
                                      gtk_widget_get_allocated_height(widget));
}

void Desktop::screenshot(const std::string& name, bool page) {
    if (page) {
        // Waits for the fonts and then for two animation frames: the callback of the first runs
        // before that frame is painted, so the second shows that a paint has come in between.
        // Needs an open view; pass page as false without one.
        probe(
            "document.fonts.ready.then(function () { return new Promise(function (done) {"
            " requestAnimationFrame(function () { requestAnimationFrame(done); }); }); })");
    }
    run_for(0.5);
    const auto folder = std::filesystem::path(OV_BINARY_DIR) / "artifacts" / "screenshots";
    std::filesystem::create_directories(folder);
    GdkPixbuf* pixels = capture();
    // Leaves this function alone on failure, before the null pointer is used; the calling test
    // goes on.
    ASSERT_NE(pixels, nullptr);
    const std::string file = (folder / (name + ".png")).string();
    EXPECT_TRUE(gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr)) << file;
    g_object_unref(pixels);
}

// The index is the position of the event's alternative in the WindowEvent variant, so events are
// counted by kind, whatever values they carry.
std::size_t count_of(const std::vector<platform::WindowEvent>& events, std::size_t index) {
    std::size_t count = 0;
    for (const auto& event : events)
        if (event.index() == index) ++count;
    return count;
}

}  // namespace ov::test
