// The site's answer to a token renewal and to a login code exchange, through renew_session and
// through post_app_auth + read_session_answer (what the code exchange calls), from an HTTP
// server on 127.0.0.1 that answers every request with the input as its body.
//
// Properties: an answer the strict reference parser refuses fails the renewal; a valid answer
// renews exactly when it is an object with a string "token", with that token and the string
// "user"."name" (else no name).
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/app_auth.hpp"
#include "fuzz_support.hpp"
#include "test_http_server.hpp"

namespace {

class Site {
public:
    Site() {
        m_server.routes().Post("/api/auth/app/",
                               [this](const httplib::Request&, httplib::Response& response) {
                                   const std::lock_guard lock(m_mutex);
                                   response.set_content(m_answer, "application/json");
                               });
    }
    void answer_with(std::string_view body) {
        const std::lock_guard lock(m_mutex);
        m_answer = body;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_server.port()); }

private:
    ov::test::TestHttpServer m_server;
    std::mutex m_mutex;
    std::string m_answer;
};

std::optional<ov::AppSession> reference(std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string())
        return std::nullopt;
    ov::AppSession session{answer["token"].get<std::string>(), {}};
    if (answer.contains("user") && answer["user"].is_object() && answer["user"].contains("name") &&
        answer["user"]["name"].is_string())
        session.username = answer["user"]["name"].get<std::string>();
    return session;
}

bool same(const ov::AppSession& a, const ov::AppSession& b) {
    return a.token == b.token && a.username == b.username;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Site site;
    const std::string_view body = ov::fuzz::as_text(data, size);
    site.answer_with(body);

    const auto strict = ov::fuzz::strict_json(body);
    const auto expected = strict == ov::fuzz::StrictJson::valid ? reference(body) : std::nullopt;
    std::optional<ov::AppSession> got;
    if (size % 2 == 0) {
        const auto outcome = ov::renew_session(site.origin(), "kept-token");
        OV_FUZZ_CHECK(!std::holds_alternative<ov::Refused>(outcome));
        if (const auto* renewed = std::get_if<ov::Renewed>(&outcome)) got = renewed->session;
    } else {
        ov::AuthRequest request;
        request["code"] = "code";
        request["verifier"] = "verifier";
        const auto result = ov::post_app_auth(site.origin(), request);
        if (const auto* answer = std::get_if<ov::AuthAnswer>(&result))
            if (auto session = ov::read_session_answer(answer->document)) got = std::move(*session);
    }
    if (strict == ov::fuzz::StrictJson::invalid) OV_FUZZ_CHECK(!got);
    if (strict == ov::fuzz::StrictJson::valid) {
        OV_FUZZ_CHECK(got.has_value() == expected.has_value());
        if (got) OV_FUZZ_CHECK(same(*got, *expected));
    }
    return 0;
}
