/*
 * Runs fetch_release end to end, from a track name through reading release.json and its signature
 * to a parsed Release or an error. Some tests go through Channel, which writes both files under
 * native/<track>/ in a temporary folder and fetches from there; the others use a local HTTP
 * server. outcome() flattens either result into one string, so successes and failures are compared
 * in the same way. Descriptions are signed with the development key, and a mismatch is made by
 * publishing a signature of other bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "test_http_server.hpp"
#include "test_support.hpp"
#include "updater/release/release.hpp"
#include "updater/release/signature.hpp"

namespace ov {
namespace {

// The development key pair: the dev build trusts its public half.
std::string dev_signature(std::string_view bytes) {
    // value() is taken without a check, so the tests depend on this file holding a whole,
    // consistent key.
    const auto key = decode_secret_key(test::read_file(OV_SOURCE_DIR "/devsite/dev-release.key"));
    return signature_text(sign(key.value(), bytes));
}

const std::string minimal = R"({"version": "0.34.0", "assets": {"shards": {}}})";

// A folder channel holding one track.
struct Channel {
    test::TempDir dir;
    // Takes the signature as given, so a test can pair a description with a signature that is cut
    // short or made for other bytes.
    void publish(const std::string& track, std::string_view release, std::string_view sig) {
        test::write_file(dir / "native" / track / "release.json", release);
        test::write_file(dir / "native" / track / "release.json.sig", sig);
    }
    void publish(const std::string& track, std::string_view release) {
        publish(track, release, dev_signature(release));
    }
    Result<Release> fetch(std::string_view track) const {
        return fetch_release(source::Folder{dir.path()}, track);
    }
};

std::string outcome(const Result<Release>& release) {
    return release ? "release " + release->version : release.error().long_form();
}

TEST(FetchRelease, ReturnsTheReleaseOfASignedTrack) {
    Channel channel;
    // Letters of both cases, digits and hyphens pass the track check. The track doubles as the
    // version, so the outcome shows which file was read.
    for (const std::string track : {"stable", "beta-2", "B3"}) {
        channel.publish(track, R"({"version": ")" + track + R"(", "assets": {"shards": {}}})");
        EXPECT_EQ(outcome(channel.fetch(track)), "release " + track);
    }
    // An empty track passes the check: its key is "native//release.json".
    channel.publish("", minimal);
    // Joining an empty path component adds no second separator, so publish wrote
    // native/release.json; the doubled slash in the key names that same file.
    EXPECT_EQ(outcome(channel.fetch("")), "release 0.34.0");
}

TEST(FetchRelease, RefusesABadTrackBeforeAnyRequest) {
    // Atomic because the handler runs on a server thread. Declared before the server, so it
    // outlives the handler that holds a reference to it.
    std::atomic<int> requests = 0;
    test::TestHttpServer server;
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = 404;
    });
    const auto source = open_source(server.url()).value();
    for (const std::string track : {"a/b", "1.0", "a b", "b\xc3\xa9ta", "..", "a_b", "x\n"}) {
        EXPECT_EQ(outcome(fetch_release(source, track)), "bad track " + track);
    }
    EXPECT_EQ(requests, 0);
}

TEST(FetchRelease, SignatureAndDescriptionEdgeCases) {
    const std::string signature = dev_signature(minimal);
    std::string upper = signature;
    std::ranges::transform(upper, upper.begin(), [](char c) { return std::toupper(c); });
    const std::string with_app = R"({"version": "1", "min": null, "x": [1], "assets": {"shards":
        {"a": {"path": "a.json", "sha256": "00", "extra": 1}}, "base": ""}})";
    struct Case {
        std::string release;
        std::string sig;
        // Empty means that some "invalid JSON: " error is expected; the text after that prefix is
        // left open.
        std::string expected;
    };
    // Cutting at 128 digits keeps all 64 bytes; 126 leaves 63 and 127 splits a byte. An added
    // space leaves valid JSON but changes the signed bytes, hence the bad signature. The faulty
    // descriptions carry matching signatures, otherwise they would stop there and not reach the
    // parser.
    const Case cases[] = {
        {minimal, signature, "release 0.34.0"},
        {minimal, signature.substr(0, 128), "release 0.34.0"},
        {minimal, upper, "release 0.34.0"},
        {minimal, signature.substr(0, 126), "signature: not 64 bytes"},
        {minimal, signature.substr(0, 127), "odd number of hex digits"},
        {minimal + " ", signature, "release.json: BAD SIGNATURE, refusing it"},
        {R"({"version": "0.34.1", "assets": {"shards": {}}})", signature,
         "release.json: BAD SIGNATURE, refusing it"},
        {with_app, dev_signature(with_app), "release 1"},
        {R"({"version": "1"})", dev_signature(R"({"version": "1"})"), R"(missing member "assets")"},
        {R"({"version": "1", "version": "2", "assets": {"shards": {}}})",
         dev_signature(R"({"version": "1", "version": "2", "assets": {"shards": {}}})"),
         R"(duplicate member "version")"},
        {"not json", dev_signature("not json"), ""},
    };
    for (const auto& c : cases) {
        Channel channel;
        channel.publish("stable", c.release, c.sig);
        const std::string got = outcome(channel.fetch("stable"));
        if (c.expected.empty())
            EXPECT_TRUE(got.starts_with("invalid JSON: ")) << got;
        else
            EXPECT_EQ(got, c.expected) << c.release << " / " << c.sig;
    }
}

TEST(FetchRelease, AMissingFileIsTheFetchError) {
    Channel channel;
    const auto folder = channel.dir / "native" / "stable";
    // Nothing is published yet, so the folder itself is missing. Once release.json exists, the
    // error moves on to the signature file. The two system errors are kept apart because some
    // platforms word them differently.
    EXPECT_EQ(outcome(channel.fetch("stable")),
              "read " + (folder / "release.json").string() + ": " +
                  test::system_error_text(test::SystemError::no_such_folder));
    test::write_file(folder / "release.json", minimal);
    EXPECT_EQ(outcome(channel.fetch("stable")),
              "read " + (folder / "release.json.sig").string() + ": " +
                  test::system_error_text(test::SystemError::no_such_file));
}

TEST(FetchRelease, WorksOverHttp) {
    test::TestHttpServer server;
    server.routes().Get("/c/native/stable/release.json",
                        [](const httplib::Request&, httplib::Response& res) {
                            res.set_content(minimal, "application/json");
                        });
    server.routes().Get("/c/native/stable/release.json.sig",
                        [](const httplib::Request&, httplib::Response& res) {
                            res.set_content(dev_signature(minimal), "text/plain");
                        });
    const auto source = open_source(server.url("c")).value();
    EXPECT_EQ(outcome(fetch_release(source, "stable")), "release 0.34.0");
    EXPECT_EQ(outcome(fetch_release(source, "beta")),
              "GET " + server.url("c/native/beta/release.json") +
                  ": The requested URL returned error: 404");
}

}  // namespace
}  // namespace ov
