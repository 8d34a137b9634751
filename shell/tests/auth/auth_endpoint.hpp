#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "test_http_server.hpp"

namespace ov::test {

// The site's app authentication endpoint on 127.0.0.1, answering every request with one status
// and body and remembering what it was sent.
class AuthEndpoint {
public:
    struct Seen {
        std::string method, path, content_type, body;
    };

    AuthEndpoint(int status, std::string body) {
        m_server.routes().Post(
            "/api/auth/app/",
            [this, status, body](const httplib::Request& request, httplib::Response& response) {
                const std::lock_guard lock(m_mutex);
                m_seen.push_back({request.method, request.path,
                                  request.get_header_value("Content-Type"), request.body});
                response.status = status;
                response.set_content(body, "application/json");
            });
    }
    std::string site(std::string_view trailing = "") const {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + std::string(trailing);
    }
    std::vector<Seen> seen() {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    TestHttpServer m_server;
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

}  // namespace ov::test
