// The stand-in site over real HTTP on 127.0.0.1.
#include "site_routes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "test_support.hpp"

namespace ov::devsite {
namespace {

using nlohmann::json;

// CHALLENGE must be the S256 challenge of VERIFIER, or redeem_code would refuse the pair and
// token_for would dereference an empty optional.
const std::string VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string CHALLENGE = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Runs the site's routes on a free loopback port in a thread of its own for as long as the object
// lives. Tests can reach it over HTTP or prepare its state directly.
class Site {
public:
    explicit Site(Options options = {}) : m_options(std::move(options)) {
        // The routes keep references, so they are given the member and not the constructor's
        // parameter, which is gone once construction ends.
        install_routes(m_server, m_state, m_options);
        // Binding happens before the thread starts, so the port is known as soon as the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Site() {
        // Stopping makes listen_after_bind return, so that the join can finish. The join must come
        // before the members are destroyed, because the thread uses the server and a joinable
        // std::thread ends the program when destroyed.
        m_server.stop();
        m_thread.join();
    }
    httplib::Client client() const { return httplib::Client("127.0.0.1", m_port); }
    SiteState& state() { return m_state; }

    // A browser login that ends at the app's listener: the address it is sent back to.
    std::string login_redirect(const std::string& query) {
        // The client doesn't follow redirects unless told to, so the Location header can be read
        // without anything listening on port 4567.
        const auto res =
            client().Get("/api/auth/login/?app=4567&ch=" + CHALLENGE + "&next=/" + query);
        return res ? res->get_header_value("Location") : "no answer";
    }
    std::string token_for(const std::string& player) {
        // Goes straight to the state, past the HTTP routes and their test switches, so a valid
        // token is available even when login or renewal is set to fail.
        return *m_state.redeem_code(m_state.issue_code(player, CHALLENGE), VERIFIER);
    }
    // The ov_session cookie the hand-off sets for a token ("" when none).
    std::string hand_off(const std::string& token) {
        const auto res =
            client().Get("/api/auth/app-session/?next=/", {{"Authorization", "Bearer " + token}});
        const std::string cookie = res->get_header_value("Set-Cookie");
        // Cuts off the attributes, leaving "ov_session=value", ready to send back as a Cookie
        // header. Without the header the text is empty, find gives npos and the result is "".
        return cookie.substr(0, cookie.find(';'));
    }

private:
    Options m_options;
    SiteState m_state;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST(DevsiteLogin, SendsTheBrowserBackToTheAppListener) {
    struct Case {
        Options options;
        std::string expected_prefix;
    };
    Options off;
    off.login_off = true;
    Options automatic;
    automatic.auto_login = "ana";
    // Keeps the automatic login from the copied options, so the ban is reached without submitting
    // the form.
    Options banned = automatic;
    banned.banned = {"ana"};
    for (const auto& c : std::vector<Case>{{off, "http://127.0.0.1:4567/done?error=off"},
                                           {automatic, "http://127.0.0.1:4567/done?code="},
                                           {banned, "http://127.0.0.1:4567/done?error=banned"}}) {
        Site site(c.options);
        EXPECT_TRUE(site.login_redirect("").starts_with(c.expected_prefix)) << c.expected_prefix;
    }
}

TEST(DevsiteLogin, ThePageOffersAFormAndRefusesABadLink) {
    Site site;
    const auto page =
        site.client().Get("/api/auth/login/?app=4567&ch=" + CHALLENGE + "&next=/&join=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Create the account"), std::string::npos);
    // One link for each kind of refusal: a port out of range, a challenge of the wrong length and
    // a port that is not a number.
    for (const std::string& query : std::vector<std::string>{
             "app=0&ch=" + CHALLENGE, "app=4567&ch=short", "app=x&ch=" + CHALLENGE})
        EXPECT_EQ(site.client().Get("/api/auth/login/?" + query)->status, 400) << query;

    const auto cont =
        site.client().Get("/api/auth/login/continue?app=4567&ch=" + CHALLENGE + "&name=bo");
    const std::string location = cont->get_header_value("Location");
    ASSERT_TRUE(location.starts_with("http://127.0.0.1:4567/done?code=")) << location;
    // Sends no name, which shows that cancelling is handled before the name is checked.
    const auto cancel =
        site.client().Get("/api/auth/login/continue?app=4567&ch=" + CHALLENGE + "&cancel=1");
    EXPECT_EQ(cancel->get_header_value("Location"), "http://127.0.0.1:4567/done?error=cancelled");
}

TEST(DevsiteAppAuth, TradesACodeAndRenewsATokenOnce) {
    Options options;
    options.auto_login = "ana";
    Site site(options);
    const std::string location = site.login_redirect("");
    // Skips the five characters of "code=" to keep the value alone.
    const std::string code = location.substr(location.find("code=") + 5);

    auto client = site.client();
    // The wrong verifier uses this code up, which is why the successful trade below starts with a
    // second login.
    const auto wrong = client.Post(
        "/api/auth/app/", json{{"code", code}, {"verifier", "nope"}}.dump(), "application/json");
    EXPECT_EQ(wrong->status, 401);
    const std::string location2 = site.login_redirect("");
    const std::string code2 = location2.substr(location2.find("code=") + 5);
    const auto traded = client.Post(
        "/api/auth/app/", json{{"code", code2}, {"verifier", VERIFIER}}.dump(), "application/json");
    ASSERT_EQ(traded->status, 200);
    const json answer = json::parse(traded->body);
    EXPECT_EQ(answer["user"]["name"], "ana");

    const auto renewed =
        client.Post("/api/auth/app/", json{{"token", answer["token"]}}.dump(), "application/json");
    ASSERT_EQ(renewed->status, 200);
    EXPECT_NE(json::parse(renewed->body)["token"], answer["token"]);
    // The renewal above replaced this token, so using it again must be refused.
    EXPECT_EQ(
        client.Post("/api/auth/app/", json{{"token", answer["token"]}}.dump(), "application/json")
            ->status,
        401);
    EXPECT_EQ(client.Post("/api/auth/app/", "{}", "application/json")->status, 400);
}

TEST(DevsiteAppAuth, RenewalSwitches) {
    for (const auto& [answer, status] : std::vector<std::pair<RenewAnswer, int>>{
             {RenewAnswer::Refuse, 401}, {RenewAnswer::Fail, 503}}) {
        Options options;
        options.renew = answer;
        Site site(options);
        // The token is valid, so the failure status can come only from the renewal switch.
        const std::string token = site.token_for("ana");
        EXPECT_EQ(site.client()
                      .Post("/api/auth/app/", json{{"token", token}}.dump(), "application/json")
                      ->status,
                  status);
    }
}

TEST(DevsiteSession, HandOffSetsTheCookieOnlyForAValidTokenAndStaysOnTheSite) {
    Site site;
    const std::string token = site.token_for("ana");
    const std::string cookie = site.hand_off(token);
    ASSERT_TRUE(cookie.starts_with("ov_session=")) << cookie;
    // An unknown token still gets a redirect but no cookie, which hand_off reports as empty text.
    EXPECT_EQ(site.hand_off("not-a-token"), "");

    auto client = site.client();
    const auto raw =
        client.Get("/api/auth/app-session/?next=/", {{"Authorization", "Bearer " + token}});
    EXPECT_NE(raw->get_header_value("Set-Cookie").find("HttpOnly; SameSite=Lax"),
              std::string::npos);
    // Pairs of an encoded next parameter and the expected Location. The server decodes the
    // parameter before the route sees it, so "%2F%2Felsewhere.example%2F" is checked as
    // "//elsewhere.example/" and falls back to "/". These requests carry no token, as the redirect
    // doesn't depend on one.
    const std::vector<std::pair<std::string, std::string>> nexts = {
        {"/", "/"},
        {"%2Fplay%3Fx%3D1", "/play?x=1"},
        {"https%3A%2F%2Felsewhere.example%2F", "/"},
        {"%2F%2Felsewhere.example%2F", "/"},
        {"x", "/"},
    };
    for (const auto& [query, next] : nexts)
        EXPECT_EQ(client.Get("/api/auth/app-session/?next=" + query)->get_header_value("Location"),
                  next)
            << query;

    const auto me = client.Get("/api/auth/me", {{"Cookie", cookie}});
    EXPECT_EQ(json::parse(me->body), json::parse(R"({"user":{"name":"ana"}})"));
    // This client keeps no cookies between requests, so leaving the header out asks as nobody.
    EXPECT_EQ(json::parse(client.Get("/api/auth/me")->body), json::parse(R"({"user":null})"));
    EXPECT_NE(
        client.Get("/", {{"Cookie", cookie}})->body.find("Logged in as <b id=\"name\">ana</b>"),
        std::string::npos);
}

TEST(DevsiteSession, TicketsLogoutAndDelete) {
    Site site;
    auto client = site.client();
    const std::string cookie = site.hand_off(site.token_for("ana"));
    const auto ticket = client.Get("/api/play/ticket", {{"Cookie", cookie}});
    ASSERT_EQ(ticket->status, 200);
    EXPECT_TRUE(json::parse(ticket->body)["ticket"].is_string());
    EXPECT_EQ(client.Get("/api/play/ticket")->status, 401);

    EXPECT_EQ(
        client.Post("/api/auth/logout/", {{"Cookie", cookie}}, "{}", "application/json")->status,
        200);
    // The old cookie is sent again on purpose: it must fail because the server forgot the session,
    // not because a browser dropped the cookie.
    EXPECT_EQ(client.Get("/api/play/ticket", {{"Cookie", cookie}})->status, 401);

    // Two tokens for one player. The session comes from the first, so the 401 for the second shows
    // that deletion reaches tokens that had no part in the request.
    const std::string token = site.token_for("bo");
    const std::string other = site.token_for("bo");
    const std::string bo = site.hand_off(token);
    EXPECT_EQ(client.Post("/api/auth/delete/", {{"Cookie", bo}}, "{}", "application/json")->status,
              200);
    EXPECT_EQ(
        client.Post("/api/auth/app/", json{{"token", other}}.dump(), "application/json")->status,
        401);
}

TEST(DevsiteSession, TicketsCanBeSwitchedOff) {
    Options options;
    options.tickets_fail = true;
    Site site(options);
    // A valid session rules out the 401 for nobody, leaving the switch as the cause of the 503.
    const std::string cookie = site.hand_off(site.token_for("ana"));
    EXPECT_EQ(site.client().Get("/api/play/ticket", {{"Cookie", cookie}})->status, 503);
}

TEST(DevsiteChannel, ServesTheFolderAndNothingOutsideIt) {
    test::TempDir dir;
    test::write_file(dir / "channel" / "native" / "stable" / "release.json", "{}");
    // Lies beside the served folder, one step up from it, so that the paths with ".." below point
    // at a file that really exists.
    test::write_file(dir / "secret.txt", "no");
    Options options;
    options.channel = dir / "channel";
    Site site(options);
    auto client = site.client();
    const auto release = client.Get("/channel/native/stable/release.json");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->status, 200);
    EXPECT_EQ(release->body, "{}");
    EXPECT_EQ(client.Get("/channel/../secret.txt")->status, 404);
    // The same step upwards with its dots percent-encoded, which must be refused after decoding
    // too.
    EXPECT_EQ(client.Get("/channel/%2e%2e/secret.txt")->status, 404);
}

}  // namespace
}  // namespace ov::devsite
