/*
 * Runs a small HTTP server on a thread of its own, so that tests can choose its answers and read
 * back what the browser sent. The constructor sets up the recording of requests, then the routes,
 * then binds a free port and starts the thread. The test thread and the server share the recorded
 * requests, the pages and the two settable answers, all guarded by m_mutex. Setters count from the
 * next request on, and readers get copies. The destructor stops the server before it joins the
 * thread.
 */
#include "test_site.hpp"

#include <chrono>
#include <stdexcept>

namespace ov::test {

TestSite::TestSite(const std::string& address) : m_address(address) {
    // Recorded as the request arrives: the server's logger runs after the answer is sent, so
    // the browser may have shown the page before the request is recorded there.
    m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        Seen seen{request.path, {}};
        // The server's header list may hold a name twice; the map keeps the last value. Its lookup
        // is also case-sensitive, so tests must spell a name as it was sent.
        for (const auto& [name, value] : request.headers)
            seen.headers[name] = value;
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(seen));
        // Unhandled passes the request on to the routes below; Handled would end it here.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server.Get("/api/auth/me", [this](const httplib::Request&, httplib::Response& response) {
        // Works on a copy, so the lock is not held while the response is filled in.
        const Answer answer = answer_for(&TestSite::m_me);
        response.status = answer.status;
        response.set_content(answer.body, answer.type);
    });
    m_server.Get("/api/play/ticket", [this](const httplib::Request&, httplib::Response& response) {
        const Answer answer = answer_for(&TestSite::m_ticket);
        response.status = answer.status;
        response.set_content(answer.body, answer.type);
    });
    const auto leave = [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    };
    // Routes are tried in the order they were added, so /api/auth/me above still gets its own
    // answer.
    m_server.Get(R"(/api/auth/.*)", leave);
    m_server.Post(R"(/api/auth/.*)", leave);
    // A hand-off in small: sets a cookie and sends the browser on to "to".
    m_server.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Set-Cookie", "ovredirected=1; Path=/");
        response.set_redirect(request.get_param_value("to"));
    });
    m_server.Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
        // Max-Age makes this a persistent cookie that a browser may write to disk. The one from
        // /redirect has none and lasts for the session only.
        response.set_header("Set-Cookie", "ovtestcookie=kept; Max-Age=3600; Path=/");
        response.set_content("<title>cookie</title>", "text/html");
    });
    // Has to stay the last GET route, since it matches every path. For the same reason a page
    // added at a path with a route above is not served.
    m_server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        const auto page = m_pages.find(request.path);
        if (page == m_pages.end()) {
            response.status = 404;
            return;
        }
        response.set_content(page->second, "text/html; charset=utf-8");
    });
    add_page("/", "Site page", "<p>Oakvale</p>");
    m_port = m_server.bind_to_any_port(m_address);
    // Thrown before the thread exists, so there is nothing to join.
    if (m_port <= 0) throw std::runtime_error("cannot listen on " + m_address);
    // Bound already: connections wait in the backlog until the thread accepts them.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // A stop() before the thread listens would be lost and leave it waiting in accept().
    for (int wait = 0; wait < 5000 && !m_server.is_running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestSite::~TestSite() {
    // Makes listen_after_bind() return; without it the join would wait forever.
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string TestSite::host() const {
    return m_address + ":" + std::to_string(m_port);
}
std::string TestSite::origin() const {
    return "http://" + host();
}

void TestSite::set_me(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_me = std::move(answer);
}

void TestSite::set_ticket(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_ticket = std::move(answer);
}

void TestSite::add_page(const std::string& path, const std::string& title,
                        const std::string& body) {
    // Title and body go in as markup, unescaped, so tests can pass links, frames and scripts.
    const std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                             "</title></head><body>" + body + "</body></html>";
    std::lock_guard lock(m_mutex);
    m_pages[path] = html;
}

// The member pointer selects m_me or m_ticket, so both routes share one locked read.
TestSite::Answer TestSite::answer_for(const Answer TestSite::*which) const {
    std::lock_guard lock(m_mutex);
    return this->*which;
}

std::vector<TestSite::Seen> TestSite::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

// Must not take m_mutex itself: seen() locks it, and a std::mutex cannot be locked twice by one
// thread. The path is compared without the query, so "/redirect" also finds "/redirect?to=/start".
std::vector<TestSite::Seen> TestSite::seen(const std::string& path) const {
    std::vector<Seen> matching;
    for (auto& request : seen())
        if (request.path == path) matching.push_back(std::move(request));
    return matching;
}

}  // namespace ov::test
