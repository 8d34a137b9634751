/*
 * Turns a line of JSON into an event and has it raised on the web view's own thread. raise_line
 * parses outside the lock; deliver then posts a closure through the dispatcher window, or keeps
 * the event in a waiting list while no web view is set. raise_events_in names the web view and
 * delivers what waited. One mutex covers both steps, so an event that comes meanwhile does not
 * overtake.
 */
#include "events.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "dispatcher.hpp"
#include "record.hpp"
#include "web_view.hpp"

namespace ov::webview2_standin {
namespace {

using nlohmann::json;

// Covers JSON that is no object too, since find then gives end(): the line `3` fails like a
// missing field.
std::string string_field(const json& line, const char* name) {
    const auto found = line.find(name);
    if (found == line.end() || !found->is_string())
        throw std::invalid_argument(std::string("no string \"") + name + "\"");
    return found->get<std::string>();
}

HeaderList header_list(const json& headers) {
    HeaderList list;
    for (const json& header : headers) {
        if (!header.is_array() || header.size() != 2 || !header[0].is_string() ||
            !header[1].is_string())
            throw std::invalid_argument("a header is not [name, value]");
        list.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
    }
    return list;
}

Event parse_event(const json& line) {
    const std::string kind = string_field(line, "raise");
    if (kind == "web-message") {
        WebMessage message{string_field(line, "source"), std::nullopt, {}};
        if (line.contains("text")) {
            message.text = string_field(line, "text");
            // The JSON form of a string message is the quoted string: ready becomes "ready".
            message.json = json(*message.text).dump();
        } else {
            message.json = string_field(line, "json");
        }
        return message;
    }
    if (kind == "new-window")
        return NewWindow{string_field(line, "uri"), line.value("user", false)};
    if (kind == "app-request") {
        AppRequest request{string_field(line, "uri"), line.value("method", "GET"), {}};
        if (line.contains("headers")) request.headers = header_list(line.at("headers"));
        request.context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
            line.value("context", static_cast<int>(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)));
        return request;
    }
    throw std::invalid_argument("no such event: " + kind);
}

struct Target {
    std::mutex mutex;
    ComRef<WebView> web_view;
    HWND dispatcher = nullptr;
    std::vector<Event> waiting;
};

Target& the_target() {
    static Target target;
    return target;
}

// With the target's lock held, so that events keep their order.
void deliver(Target& target, Event event) {
    // The closure below takes its own reference, so the web view lives until the posted work has
    // run, even if the target lets go of it first.
    ComRef<WebView> web_view = target.web_view;
    if (web_view && post_to(target.dispatcher,
                            [web_view, event = std::move(event)] { web_view->raise(event); }))
        return;
    target.waiting.push_back(std::move(event));
}

}  // namespace

// True means accepted, whether posted or waiting; it does not tell whether a handler was called.
bool raise_line(std::string_view line) {
    std::optional<Event> event;
    try {
        event = parse_event(json::parse(line));
    } catch (const std::exception& error) {
        record({{"call", "bad-event"}, {"line", line}, {"error", error.what()}});
        return false;
    }
    Target& target = the_target();
    const std::lock_guard lock(target.mutex);
    deliver(target, std::move(*event));
    return true;
}

void raise_events_in(WebView* web_view, HWND dispatcher) {
    Target& target = the_target();
    const std::lock_guard lock(target.mutex);
    target.web_view = web_view;
    target.dispatcher = dispatcher;
    // deliver may push to target.waiting, which would invalidate a loop over it, so the events
    // move to a local list first; clear then gives the moved-from vector a definite state.
    std::vector<Event> waiting = std::move(target.waiting);
    target.waiting.clear();
    for (Event& event : waiting)
        deliver(target, std::move(event));
}

void stop_raising_events_in(WebView* web_view) {
    Target& target = the_target();
    const std::lock_guard lock(target.mutex);
    if (target.web_view.get() != web_view) return;
    target.web_view = ComRef<WebView>();
    target.dispatcher = nullptr;
}

// Work already posted is not recalled.
void reset_events() {
    Target& target = the_target();
    const std::lock_guard lock(target.mutex);
    target.web_view = ComRef<WebView>();
    target.dispatcher = nullptr;
    target.waiting.clear();
}

}  // namespace ov::webview2_standin
