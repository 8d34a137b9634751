/*
 * Tests the path from a base string to fetched bytes: open_source picks an HTTP or folder source,
 * key_url builds the address, and fetch reads a key from either kind. The folder tests use
 * temporary directories, and the HTTP ones a local server whose handlers count, delay or redirect
 * requests. Error texts are mostly compared whole, because they must name the URL or path that
 * failed.
 */
#include "updater/fetch/update_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "test_http_server.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

using namespace std::chrono_literals;

// Renders a source as text so the table below can compare its kind and location at once.
std::string describe(const UpdateSource& source) {
    // A missing agent shows up in the text, so the expected strings also prove that open_source
    // supplies one.
    if (const auto* http = std::get_if<source::Http>(&source))
        return "http " + http->base_url + (http->agent ? "" : " without agent");
    // With "/" on every platform: a Windows path made from text has "\\" instead.
    std::string path = std::get<source::Folder>(source).path.string();
    if (std::filesystem::path::preferred_separator == '\\') std::ranges::replace(path, '\\', '/');
    return "folder " + path;
}

TEST(OpenSource, TellsHttpBasesFromFolders) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/stable", "http http://h/stable/"},
        {"http://h/stable/", "http http://h/stable/"},
        {"https://h:8443", "http https://h:8443/"},
        {"http://x", "http http://x/"},
        // The scheme test is exact and case-sensitive.
        {"HTTPS://h/x", "folder HTTPS://h/x"},
        {"http:/h/x", "folder http:/h/x"},
        {"https:/", "folder https:/"},
        {"ftp://h/", "folder ftp://h/"},
        // "file:" alone is dropped; everything after it is the path.
        {"file:/srv/updates", "folder /srv/updates"},
        {"file:///srv", "folder ///srv"},
        {"file:", "folder "},
        {"/srv/updates", "folder /srv/updates"},
        {"", "folder "},
    };
    for (const auto& [base, expected] : cases) {
        const auto source = open_source(base);
        ASSERT_TRUE(source) << base;
        EXPECT_EQ(describe(*source), expected) << base;
    }
}

// Escaping works byte by byte: é is two bytes in UTF-8 and becomes %C3%A9. A "%" in a key is
// itself escaped, so "100%.bin" gives "100%25.bin", while "/" stays a separator.
TEST(KeyUrl, EncodesWhatAPathCannotHoldAndKeepsTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"native/stable/release.json", "native/stable/release.json"},
        {"a-b_c.d~e/f!$&'()*+,;=:@g", "a-b_c.d~e/f!$&'()*+,;=:@g"},
        {"town \u00e9.bin", "town%20%C3%A9.bin"},
        {"100%.bin", "100%25.bin"},
        {"q?x#y", "q%3Fx%23y"},
        {"<\"{|}^`\\>", "%3C%22%7B%7C%7D%5E%60%5C%3E"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const auto& [key, path] : cases)
        EXPECT_EQ(key_url("http://h/base/", key), "http://h/base/" + path) << key;
}

TEST(FetchFromFolder, ReadsTheExactBytesWithOrWithoutFilePrefix) {
    test::TempDir dir;
    // The explicit length of 11 keeps the NUL and the byte after it; without it the string would
    // end at the NUL. The CR LF pair would reveal a read in text mode.
    const std::string bytes("{\"a\":1}\r\n\0\xff", 11);
    test::write_file(dir / "native" / "stable" / "release.json", bytes);
    for (const auto& base : {dir.path().string(), "file:" + dir.path().string()}) {
        const auto source = open_source(base);
        ASSERT_TRUE(source);
        EXPECT_EQ(fetch(*source, "native/stable/release.json"), bytes) << base;
        // A leading "/" does not lead out of the folder.
        EXPECT_EQ(fetch(*source, "/native/stable/release.json"), bytes) << base;
    }
}

// The folders above the file are missing too, so the system error is the one for a missing folder.
TEST(FetchFromFolder, AMissingFileNamesThePathAndTheSystemError) {
    test::TempDir dir;
    const auto result = fetch(source::Folder{dir.path()}, "native/x/release.json");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().long_form(),
              "read " + (dir / "native" / "x" / "release.json").string() + ": " +
                  test::system_error_text(test::SystemError::no_such_folder));
}

TEST(Fetch, RefusesKeysWithTwoDotsBeforeAnyRequest) {
    test::TempDir dir;
    // Lies beside the source folder "sub", so "../b" would reach it if the key were not refused.
    test::write_file(dir / "b", "outside");
    // Atomic because the handler runs on a server thread while the test reads the count.
    std::atomic<int> requests = 0;
    test::TestHttpServer server;
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("x", "text/plain");
    });
    const auto http = open_source(server.url());
    ASSERT_TRUE(http);
    const UpdateSource folder = source::Folder{dir / "sub"};
    // Two dots are refused wherever they stand, even inside a name as in "x..y", where they would
    // not climb a folder.
    for (const std::string key : {"a/../b", "x..y", "..", "../b", "a/.."}) {
        for (const auto* source : {&*http, &folder}) {
            const auto result = fetch(*source, key);
            ASSERT_FALSE(result) << key;
            EXPECT_EQ(result.error().long_form(), "bad key " + key);
        }
    }
    // Shows that the refusal comes before the network: the catch-all route would have counted any
    // request.
    EXPECT_EQ(requests, 0);
}

// An HTTP source whose agent has shortened limits, as the tests need them.
UpdateSource http_source(const std::string& base_url, const AgentLimits& limits = {}) {
    return source::Http{base_url, make_agent(limits).value()};
}

// Both spellings of the base must request the same path, with one slash between base and key. The
// body holds a NUL and CR LF, so the length of 7 matters on both sides.
TEST(FetchOverHttp, AppendsTheKeyToTheBaseUrl) {
    test::TempDir dir;
    test::TestHttpServer server;
    std::vector<std::string> paths;
    server.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        paths.push_back(req.path);
        res.set_content(std::string("body\0\r\n", 7), "application/octet-stream");
    });
    for (const auto& base : {server.url("stable"), server.url("stable/")}) {
        const auto source = open_source(base);
        ASSERT_TRUE(source);
        EXPECT_EQ(fetch(*source, "native/stable/release.json"), std::string("body\0\r\n", 7));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/stable/native/stable/release.json",
                                               "/stable/native/stable/release.json"}));
}

// The server sends an HTML page with the 404, yet the error holds only the URL and the status.
TEST(FetchOverHttp, AnErrorStatusNamesTheUrlAndIgnoresTheBody) {
    test::TestHttpServer server;
    server.routes().Get("/base/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>not here</html>", "text/html");
    });
    const auto result = fetch(http_source(server.url("base/")), "missing");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().long_form(),
              "GET " + server.url("base/missing") + ": The requested URL returned error: 404");
}

TEST(FetchOverHttp, FollowsFiveRedirectsButNotSix) {
    test::TestHttpServer server;
    // Each hop redirects to the next lower number, so "hop/5" takes exactly five redirects to
    // arrive and "hop/6" needs a sixth.
    server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content("arrived", "text/plain");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    const auto source = http_source(server.url());
    EXPECT_EQ(fetch(source, "hop/5"), "arrived");
    const auto six = fetch(source, "hop/6");
    ASSERT_FALSE(six);
    // The error names the URL first asked for, not the hop at which following stopped.
    EXPECT_TRUE(six.error().long_form().starts_with("GET " + server.url("hop/6") + ": "))
        << six.error().long_form();
    EXPECT_NE(six.error().long_form().find("redirects"), std::string::npos)
        << six.error().long_form();
}

// Three handlers separate the cases: silence before any answer, slow but steady progress, and
// silence after part of the body.
TEST(FetchOverHttp, ReadLimitIsTheLongestSilenceNotTheWholeTransfer) {
    test::TestHttpServer server;
    server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        server.stall(20s);
        res.set_content("too late", "text/plain");
    });
    server.routes().Get("/steady", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             // The offset is the number of bytes already sent, so
                                             // 6 means that all of "abcdef" has gone out.
                                             if (offset == 6) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // Six pauses of 300 ms add up to 1800 ms, above the
                                             // 1500 ms limit, though no single gap comes near it.
                                             server.stall(300ms);
                                             sink.write(&"abcdef"[offset], 1);
                                             return true;
                                         });
    });
    // Headers, then half of the body, then silence.
    server.routes().Get("/stalls-midway", [&](const httplib::Request&, httplib::Response& res) {
        // Promises 10 bytes but sends 5, so the client is still waiting for the rest when the
        // silence begins.
        res.set_content_provider(10, "text/plain",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) server.stall(20s);
                                     return offset == 0 && sink.write("hello", 5);
                                 });
    });
    AgentLimits limits;
    limits.read = 1500ms;
    const auto source = http_source(server.url(), limits);

    // Six bytes 300 ms apart take longer than the limit and still arrive.
    EXPECT_EQ(fetch(source, "steady"), "abcdef");

    const auto silent = fetch(source, "silent");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().long_form(),
              "GET " + server.url("silent") + ": timed out: nothing received for 1500 ms");

    // Once the body has begun, the read error stands alone.
    const auto midway = fetch(source, "stalls-midway");
    ASSERT_FALSE(midway);
    EXPECT_EQ(midway.error().long_form(), "timed out: nothing received for 1500 ms");
}

TEST(FetchOverHttp, NoServerIsATransportErrorUnderTheUrl) {
    int port = 0;
    {
        // Takes a port that was just in use and frees it at the end of the block, so that nothing
        // should be listening there when fetch connects.
        test::TestHttpServer closed;
        port = closed.port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const auto result = fetch(http_source(base), "native/stable/release.json");
    ASSERT_FALSE(result);
    EXPECT_TRUE(
        result.error().long_form().starts_with("GET " + base + "native/stable/release.json: "))
        << result.error().long_form();
}

TEST(FetchOverHttp, CopiesOfASourceShareTheAgentAndItsConnection) {
    test::TestHttpServer server;
    server.routes().Get("/port", [](const httplib::Request& req, httplib::Response& res) {
        // The client's port identifies its connection, so equal answers mean that the connection
        // was reused.
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    const auto source = open_source(server.url());
    ASSERT_TRUE(source);
    // Copying the source copies the handle to the agent and not the agent itself, as the next line
    // checks.
    const UpdateSource copy = *source;
    EXPECT_EQ(std::get<source::Http>(copy).agent, std::get<source::Http>(*source).agent);
    const auto first = fetch(*source, "port");
    ASSERT_TRUE(first);
    EXPECT_EQ(fetch(copy, "port"), *first);
}

}  // namespace
}  // namespace ov
