#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

// A small stand-in for the site on a loopback address: pages, /api/auth/me, /api/play/ticket,
// the log-out and delete routes, /redirect?to=, and what each request carried.
class TestSite {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "application/json";
    };
    struct Seen {
        std::string path;
        std::map<std::string, std::string> headers;
    };

    explicit TestSite(const std::string& address = "127.0.0.1");
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    std::string host() const;    // "127.0.0.1:port"
    std::string origin() const;  // "http://127.0.0.1:port"
    std::string url(const std::string& path) const { return origin() + path; }

    void set_me(Answer answer);
    void set_ticket(Answer answer);
    // A page at this path: <title>title</title> and the body's markup.
    void add_page(const std::string& path, const std::string& title, const std::string& body);
    std::vector<Seen> seen() const;
    std::vector<Seen> seen(const std::string& path) const;

private:
    Answer answer_for(const Answer TestSite::*which) const;

    std::string m_address;
    int m_port = 0;
    httplib::Server m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    Answer m_me{200, R"({"user":{"name":"Ann"}})"};
    Answer m_ticket{200, R"({"ticket":"t-1"})"};
    std::vector<Seen> m_seen;
    std::map<std::string, std::string> m_pages;
};

}  // namespace ov::test
