#include "updater/fetch/http_agent.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "test_http_server.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TEST(HttpAgent, SendsItsUserAgentAndNoContentEncoding) {
    test::TestHttpServer server;
    httplib::Headers seen;
    std::string seen_body;
    std::string seen_method;
    server.routes().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        seen_body = req.body;
        seen_method = req.method;
        res.set_content("{}", "application/json");
    });
    const auto agent = make_agent().value();
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("echo");
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
    request.body = std::string(2000, 'x');  // large enough for a client to want 100-continue
    const auto response = agent->send(request);
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{}");
    EXPECT_EQ(seen_method, "POST");
    EXPECT_EQ(seen_body, request.body);
    const auto header = [&](const std::string& name) {
        const auto found = seen.find(name);
        return found == seen.end() ? std::string("(none)") : found->second;
    };
    EXPECT_EQ(header("User-Agent"), "Oakvale/0.33.47 (linux-x86_64)");
    EXPECT_EQ(header("Accept-Encoding"), "(none)");
    EXPECT_EQ(header("Authorization"), "Bearer t");
    EXPECT_EQ(header("Content-Type"), "application/json");
}

TEST(HttpAgent, AnErrorStatusComesBackWithoutItsBody) {
    test::TestHttpServer server;
    server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 410;
        res.set_content(std::string(100'000, 'e'), "text/plain");
    });
    server.routes().Get("/empty",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    const auto agent = make_agent().value();
    for (const auto& [path, status] : {std::pair{"gone", 410}, std::pair{"empty", 503}}) {
        const auto response = agent->send(get(server.url(path)));
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, status);
        EXPECT_EQ(response->body, "");
    }
    EXPECT_EQ(http_status_error(404).long_form(), "The requested URL returned error: 404");
}

TEST(HttpAgent, AnErrorStatusIsAnsweredWithoutWaitingForItsBody) {
    using namespace std::chrono_literals;
    test::TestHttpServer server;
    // Headers that announce a body, then silence until the server stops.
    server.routes().Get(R"(/held/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content_provider(100, "text/plain",
                                 [&](std::size_t, std::size_t, httplib::DataSink&) {
                                     server.stall(30s);
                                     return false;
                                 });
    });
    AgentLimits limits;
    limits.read = 20s;
    const auto agent = make_agent(limits).value();
    for (const int status : {401, 404, 503}) {
        const auto start = std::chrono::steady_clock::now();
        const auto response = agent->send(get(server.url("held/" + std::to_string(status))));
        ASSERT_TRUE(response) << status << ": " << response.error().error.long_form();
        EXPECT_EQ(response->status, status);
        EXPECT_EQ(response->body, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << status;
    }
}

TEST(HttpAgent, StopsSilentlyAtTheBodyLimit) {
    test::TestHttpServer server;
    server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'b') + "tail", "application/octet-stream");
    });
    AgentLimits limits;
    limits.max_body = 5000;
    const auto agent = make_agent(limits).value();
    const auto response = agent->send(get(server.url("big")));
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->body, std::string(5000, 'b'));
}

TEST(HttpAgent, IgnoresProxyEnvironmentVariables) {
    test::TestHttpServer server;
    server.routes().Get("/direct", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    for (const char* name : names)
        ::setenv(name, "http://127.0.0.1:9", 1);
    ::setenv("no_proxy", "", 1);
    const auto response = make_agent().value()->send(get(server.url("direct")));
    for (const char* name : names)
        ::unsetenv(name);
    ::unsetenv("no_proxy");
    ASSERT_TRUE(response) << response.error().error.long_form();
    EXPECT_EQ(response->body, "direct");
}

TEST(HttpAgent, RefusesAServerWhoseCertificateIsNotTrusted) {
    test::TempDir dir;
    const auto cert = dir / "cert.pem";
    const auto key = dir / "key.pem";
    const auto made = test::run_program(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.status, 0) << made.err;
    test::TestHttpServer server(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    bool answered = false;
    server.routes().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        answered = true;
        res.set_content("secret", "text/plain");
    });
    const auto response = make_agent().value()->send(get(server.url("x")));
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().in_body);
    EXPECT_NE(response.error().error.long_form().find("self-signed certificate"), std::string::npos)
        << response.error().error.long_form();
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace ov
