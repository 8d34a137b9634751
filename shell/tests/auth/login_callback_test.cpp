/*
 * Checks the steps that turn a browser's raw HTTP request into login parameters and the pages sent
 * back. The request target is cut from the first line, compared with the callback path, and its
 * query is split into name and value pairs whose values are percent-decoded. Each step is a plain
 * function tested on its own with literal input, so the cases need no socket and share no state.
 */
#include "auth/login_callback.hpp"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(LoginCallback, RequestTargetIsTheSecondPieceOfTheFirstLine) {
    // The first line ends at CR LF or at a bare LF, and pieces are split at single spaces. "GET
    // /done" therefore gives "GET", "" and "/done", and the target is the empty piece. An empty
    // target differs from none: "GET" alone on its line has no second piece, and the text on the
    // next line is not used.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"GET /done?code=1 HTTP/1.1\r\nHost: x\r\n\r\n", "/done?code=1"},
        {"POST /done HTTP/1.1\n\n", "/done"},
        {"GET /done", "/done"},
        {"GET  /done HTTP/1.1\r\n", ""},  // single spaces: the second piece is empty
        {"GET\r\n/done x\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [request, target] : cases) {
        const auto found = request_target(request);
        // The found text is turned into a std::string so that both sides are the same optional
        // type, and a missing target compares as missing.
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, target) << request;
    }
}

TEST(LoginCallback, OnlyDoneAndDoneWithAQueryAreTheCallback) {
    // The path has to match exactly, including case, and only "?" may follow it.
    for (const char* target : {"/done", "/done?", "/done?code=x"})
        EXPECT_TRUE(is_callback_target(target)) << target;
    for (const char* target :
         {"/done/", "/done/?code=x", "/doneX", "/done#x", "/", "/favicon.ico", "done", "/DONE", ""})
        EXPECT_FALSE(is_callback_target(target)) << target;
}

TEST(LoginCallback, ParametersKeepNamesAndDecodeValues) {
    // In the first value "+" becomes a space while "%2B" becomes a plus, giving "a+b c". "skip"
    // has no "=" and is dropped, but an empty value or an empty name is kept. The name "a%20b"
    // stays encoded, and both "code" entries remain in their order.
    const CallbackParams params =
        callback_params("/done?code=a%2Bb+c&skip&a%20b=%&error=&=v&code=2");
    const CallbackParams expected = {
        {"code", "a+b c"}, {"a%20b", "%"}, {"error", ""}, {"", "v"}, {"code", "2"}};
    EXPECT_EQ(params, expected);
    // With a repeated name the first entry wins, so the later "2" is not returned.
    EXPECT_EQ(*find_param(params, "code"), "a+b c");
    EXPECT_EQ(find_param(params, "state"), nullptr);
    EXPECT_TRUE(callback_params("/done").empty());
}

TEST(LoginCallback, ValueDecoding) {
    const std::string R = "\xEF\xBF\xBD";
    // A "%" without two hex digits after it stays as text and reading goes on at the next
    // character: in "%%41" the first "%" is kept and "%41" becomes "A". UTF-8 is judged on the
    // decoded bytes together, so three escapes can form one character, while the cut-short
    // "%E2%82" becomes a single replacement character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%2Bb", "a+b"},
        {"a+b", "a b"},
        {"%", "%"},
        {"a%", "a%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"%%41", "%A"},
        {"%e2%82%AC", "\xE2\x82\xAC"},
        {"%FF", R},
        {"%E2%82", R},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& [raw, decoded] : cases)
        EXPECT_EQ(decode_query_value(raw), decoded) << raw;
}

TEST(LoginCallback, Responses) {
    EXPECT_EQ(NOT_FOUND_RESPONSE.size(), 64u);
    for (const bool logged_in : {true, false}) {
        const std::string response = result_page_response(logged_in);
        const auto end = response.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        // Two bytes past the match keeps the line end of the last header in the head; four bytes
        // skips the blank line as well, so the body starts at its first byte.
        const std::string head = response.substr(0, end + 2);
        const std::string body = response.substr(end + 4);
        // The whole head is compared, so an added, missing or reordered header fails here. The
        // length has to be the body's size in bytes, by which a client knows where the page ends.
        EXPECT_EQ(head,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n");
        EXPECT_NE(
            body.find(logged_in ? "<h1>You are logged in</h1>" : "<h1>Login did not finish</h1>"),
            std::string::npos);
        EXPECT_NE(body.find(logged_in ? "<p>Go back to Oakvale. You can close this tab.</p>"
                                      : "<p>Go back to Oakvale and try again.</p>"),
                  std::string::npos);
        EXPECT_EQ(body.find("__"), std::string::npos);
        // The fixed template around the texts, and its style sheet rule by rule.
        for (const char* part :
             {"<!doctype html>", "<html lang=\"en\">", "<meta charset=\"utf-8\">",
              "<title>Oakvale</title>", "<main><div><h1>",
              "html,body{margin:0;height:100%;background:#0b0b0c;color:#eceeef;"
              "font:400 16px/1.5 'Segoe UI',Arial,sans-serif}",
              "main{height:100%;display:grid;place-items:center;text-align:center}",
              "h1{margin:0 0 8px;font:700 40px/1 'Arial Narrow',sans-serif;letter-spacing:.06em;"
              "text-transform:uppercase}",
              "p{margin:0;color:rgba(236,238,239,.72)}", "</p></div></main></body>\n</html>\n"})
            EXPECT_NE(body.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace ov
