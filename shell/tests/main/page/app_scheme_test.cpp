/*
 * Asks answer_app_request for addresses under the app's origin and compares status, content type
 * and body with what is expected. The expected bodies come from the source tree, so the served
 * bytes are checked against the files themselves. Together the tests fix how a name is found:
 * leading slashes, query and fragment are set aside, an empty name means the login page, and the
 * rest must match exactly.
 */
#include "main/page/app_scheme.hpp"

#include <gtest/gtest.h>

#include "platform/app_origin.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

// Needs the source tree under OV_SOURCE_DIR when the tests run, not just when they are built.
std::string embedded_source(const std::string& name) {
    return test::read_file(std::filesystem::path(OV_SOURCE_DIR) / "shell" / "embedded" / name);
}

// Takes the size from the body, so a NUL byte inside a font does not cut the comparison short.
std::string body_text(const platform::SchemeResponse& response) {
    return {reinterpret_cast<const char*>(response.body.data()), response.body.size()};
}

TEST(AppScheme, ServesEachEmbeddedFileByItsExactName) {
    struct Case {
        std::string url;
        std::string file;
        std::string type;
    };
    const std::string origin(platform::APP_ORIGIN);
    const std::vector<Case> cases{
        {origin, "login.html", "text/html; charset=utf-8"},
        {origin + "/", "login.html", "text/html; charset=utf-8"},
        {origin + "/login.html", "login.html", "text/html; charset=utf-8"},
        {origin + "/login.html?state=start&x=/y", "login.html", "text/html; charset=utf-8"},
        {origin + "/login.html#top", "login.html", "text/html; charset=utf-8"},
        {origin + "///login.html", "login.html", "text/html; charset=utf-8"},
        {origin + "/?next=/login.html", "login.html", "text/html; charset=utf-8"},
        {origin + "/logo-ru-varazed.svg", "logo-ru-varazed.svg", "image/svg+xml"},
        {origin + "/fonts/exo2-latin.woff2", "fonts/exo2-latin.woff2", "font/woff2"},
        {origin + "/fonts/saira-xc-600-latin.woff2", "fonts/saira-xc-600-latin.woff2",
         "font/woff2"},
        {origin + "/fonts/saira-xc-700-latin.woff2?v=2", "fonts/saira-xc-700-latin.woff2",
         "font/woff2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto response = answer_app_request(c.url);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, c.type);
        EXPECT_EQ(body_text(response), embedded_source(c.file));
    }
}

TEST(AppScheme, AnyOtherNameIsNotFoundAsEmptyPlainText) {
    const std::string origin(platform::APP_ORIGIN);
    // Letter case counts, "%6c" is not decoded to "l", and a doubled slash is dropped only at the
    // start: "///login.html" is found above, "/fonts//exo2-latin.woff2" is not.
    for (const std::string path : {"/Login.html", "/login.htm", "/LOGIN.HTML", "/login.html/",
                                   "/fonts/", "/fonts//exo2-latin.woff2", "/bridge.js",
                                   "/fonts/Exo2-latin.woff2", "/%6cogin.html", "/nothing"}) {
        SCOPED_TRACE(path);
        const auto response = answer_app_request(origin + path);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_TRUE(response.body.empty());
    }
}

}  // namespace
}  // namespace ov
