#include "auth/app_auth.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "auth_endpoint.hpp"

namespace ov {
namespace {

using test::AuthEndpoint;

std::string json_parser_error(const std::string& text) {
    try {
        const Json parsed = Json::parse(text);
        return parsed.dump();
    } catch (const Json::exception& error) {
        return json_error_text(error);
    }
    return "";
}

TEST(AppAuth, PostsCompactJsonWithMembersInTheGivenOrder) {
    AuthEndpoint endpoint(200, R"({"token":"t"})");
    for (const std::string trailing : {"", "/", "///"})
        EXPECT_EQ(renew_session(endpoint.site(trailing), "kept \"one\""),
                  RenewOutcome(Renewed{{"t", ""}}));
    AuthRequest unsorted;
    unsorted["verifier"] = "v";
    unsorted["code"] = "c d";
    EXPECT_TRUE(std::holds_alternative<AuthAnswer>(post_app_auth(endpoint.site(), unsorted)));

    const auto seen = endpoint.seen();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/auth/app/");
        EXPECT_EQ(request.content_type, "application/json");
    }
    EXPECT_EQ(seen[0].body, R"({"token":"kept \"one\""})");
    EXPECT_EQ(seen[3].body, R"({"verifier":"v","code":"c d"})");
}

TEST(AppAuth, RenewalOutcomes) {
    struct Case {
        int status;
        std::string body;
        RenewOutcome outcome;
    };
    const std::vector<Case> cases = {
        {200, R"({"token":"new","user":{"name":"Ann"}})", Renewed{{"new", "Ann"}}},
        {200, R"({"token":"new"})", Renewed{{"new", ""}}},
        {200, R"({"token":"new","user":"Ann"})", Renewed{{"new", ""}}},
        {200, R"({"token":"new","user":{"name":7}})", Renewed{{"new", ""}}},
        {200, R"({"token":12,"user":{"name":"Ann"}})", RenewFailed{"no token in the answer"}},
        {200, R"({"token":null})", RenewFailed{"no token in the answer"}},
        {200, R"({"token":{"v":"x"}})", RenewFailed{"no token in the answer"}},
        {200, R"(["token"])", RenewFailed{"no token in the answer"}},
        {401, "not JSON: the body of a refusal is never read", Refused{}},
        {403, R"({"token":"new"})", RenewFailed{"server said 403"}},
        {503, "", RenewFailed{"server said 503"}},
        {200, "", RenewFailed{json_parser_error("")}},
        {200, "{\"token\":", RenewFailed{json_parser_error("{\"token\":")}},
    };
    for (const auto& c : cases) {
        AuthEndpoint endpoint(c.status, c.body);
        EXPECT_EQ(renew_session(endpoint.site(), "kept"), c.outcome) << c.status << " " << c.body;
    }
}

TEST(AppAuth, AnAnswerThatIsNotJsonIsNotQuotedInTheError) {
    for (const std::string body :
         {R"({"token":"s3cret-t0ken)", R"({"token":"s3cret-t0ken" x)", "s3cret-t0ken"}) {
        AuthEndpoint endpoint(200, body);
        const RenewOutcome outcome = renew_session(endpoint.site(), "kept");
        ASSERT_TRUE(std::holds_alternative<RenewFailed>(outcome)) << body;
        const std::string& text = std::get<RenewFailed>(outcome).text;
        EXPECT_TRUE(text.starts_with("[json.exception.parse_error.")) << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    }
}

TEST(AppAuth, ARefusalIsKnownWithoutWaitingForItsBody) {
    using namespace std::chrono_literals;
    test::TestHttpServer server;
    server.routes().Post("/api/auth/app/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content_provider(100, "application/json",
                                 [&](std::size_t, std::size_t, httplib::DataSink&) {
                                     server.stall(90s);
                                     return false;
                                 });
    });
    auto outcome = std::async(std::launch::async, [&] {
        return renew_session("http://127.0.0.1:" + std::to_string(server.port()), "kept");
    });
    // The read limit is 60 s: a renewal that waited for the body would still be running.
    ASSERT_EQ(outcome.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), RenewOutcome(Refused{}));
}

// The renewal's body carries the kept token: a redirect may keep it on the site's origin but
// never send it anywhere else; one that would counts as a failed renewal.
TEST(AppAuth, FollowsNoRedirectThatLeavesTheSitesOrigin) {
    AuthEndpoint elsewhere(200, R"({"token":"from elsewhere"})");
    test::TestHttpServer site;
    std::string target;
    int status = 0;
    site.routes().Post("/api/auth/app/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", target);
    });
    site.routes().Post("/api/auth/moved/", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body == R"({"token":"kept"})" ? R"({"token":"renewed"})" : "{}",
                        "application/json");
    });
    const std::string same_site = "http://127.0.0.1:" + std::to_string(site.port());
    const std::string other_port = elsewhere.site("/api/auth/app/");
    const struct {
        int status;
        std::string location;
        bool renewed;
    } cases[] = {
        {307, "/api/auth/moved/", true}, {308, same_site + "/api/auth/moved/", true},
        {307, other_port, false},        {308, other_port, false},
        {302, other_port, false},
    };
    for (const auto& c : cases) {
        status = c.status;
        target = c.location;
        const RenewOutcome outcome = renew_session(same_site, "kept");
        if (c.renewed) {
            EXPECT_EQ(outcome, RenewOutcome(Renewed{{"renewed", ""}})) << c.location;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<RenewFailed>(outcome)) << c.status << " " << c.location;
        const std::string& text = std::get<RenewFailed>(outcome).text;
        EXPECT_TRUE(text.starts_with("cannot reach the server (redirect to another origin refused"))
            << text;
    }
    EXPECT_TRUE(elsewhere.seen().empty());
}

TEST(AppAuth, UnreachableServer) {
    std::string site;
    {
        AuthEndpoint gone(200, "{}");
        site = gone.site();
    }
    const RenewOutcome outcome = renew_session(site, "kept");
    ASSERT_TRUE(std::holds_alternative<RenewFailed>(outcome));
    const std::string& text = std::get<RenewFailed>(outcome).text;
    EXPECT_TRUE(text.starts_with("cannot reach the server (") && text.ends_with(")")) << text;
    EXPECT_GT(text.size(), std::string("cannot reach the server ()").size());
}

}  // namespace
}  // namespace ov
