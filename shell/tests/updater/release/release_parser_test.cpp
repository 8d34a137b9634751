/*
 * Checks how parse_release turns the text of a release description into a Release, or into an
 * error that names the place in the document. The tests go from a full description, through
 * missing, unlisted and repeated members, to members of the wrong type and text that is not one
 * JSON document. Errors about the content are compared as whole strings, while JSON syntax errors
 * are compared by their prefix alone.
 */
#include <gtest/gtest.h>

#include "updater/release/release.hpp"

namespace ov {
namespace {

TEST(ParseRelease, ReadsEveryMember) {
    const auto release = parse_release(R"({
        "version": "0.34.0", "min": "0.33.0",
        "assets": {"base": "../assets/", "prefetch": ["ui/", "maps/"],
                   "shards": {"b": {"path": "m/b.json", "sha256": "bb"},
                              "a": {"path": "m/a.json", "sha256": "aa"}}},
        "app": {
            "linux-x86_64": {"file": {"path": "app/l.zst", "sha256": "11", "size": 123},
                             "patches": [{"from": "00",
                                          "file": {"path": "p/1.zst", "sha256": "22", "size": 0}}]},
            "windows-x86_64": {"file": {"path": "app/w.zst", "sha256": "33",
                                        "size": 18446744073709551615}}}})");
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(release) << release.error().long_form();
    EXPECT_EQ(release->version, "0.34.0");
    EXPECT_EQ(release->min, "0.33.0");
    EXPECT_EQ(release->assets.base, "../assets/");
    EXPECT_EQ(release->assets.prefetch, (std::vector<std::string>{"ui/", "maps/"}));
    ASSERT_EQ(release->assets.shards.size(), 2u);
    // The text lists "b" before "a", so this shows that shards are walked in order of name and not
    // in order of appearance.
    EXPECT_EQ(release->assets.shards.begin()->first, "a");
    EXPECT_EQ(release->assets.shards.at("a").path, "m/a.json");
    EXPECT_EQ(release->assets.shards.at("b").sha256, "bb");
    const AppBuild& linux_build = release->app.at("linux-x86_64");
    EXPECT_EQ(linux_build.file.path, "app/l.zst");
    EXPECT_EQ(linux_build.file.sha256, "11");
    EXPECT_EQ(linux_build.file.size, 123u);
    ASSERT_EQ(linux_build.patches.size(), 1u);
    EXPECT_EQ(linux_build.patches[0].from, "00");
    EXPECT_EQ(linux_build.patches[0].file.path, "p/1.zst");
    // 2^64 - 1, the largest size that fits. A detour through a double would round it to 2^64 and
    // lose the exact value.
    EXPECT_EQ(release->app.at("windows-x86_64").file.size, 18446744073709551615u);
    // A build without "patches" is complete and gets an empty list, not an error.
    EXPECT_TRUE(release->app.at("windows-x86_64").patches.empty());
}

TEST(ParseRelease, OptionalMembersMayBeMissing) {
    // A null "min" reads the same as an absent one. The second text also ends in a space, which is
    // allowed after the closing brace.
    for (const auto* text : {R"({"version": "1", "assets": {"shards": {}}})",
                             R"({"version": "1", "min": null, "assets": {"shards": {}}} )"}) {
        const auto release = parse_release(text);
        ASSERT_TRUE(release) << text << ": " << release.error().long_form();
        EXPECT_EQ(release->min, std::nullopt);
        EXPECT_TRUE(release->app.empty());
        // A missing base becomes the empty string, so callers cannot tell it from a base given as
        // "".
        EXPECT_EQ(release->assets.base, "");
        EXPECT_TRUE(release->assets.prefetch.empty());
        EXPECT_TRUE(release->assets.shards.empty());
    }
}

TEST(ParseRelease, IgnoresMembersNotListedAtEveryLevel) {
    // "x" appears twice at the top with different types and is still ignored: the duplicate check
    // covers the members that are read, not the unlisted ones.
    const auto release = parse_release(R"({
        "x": 1, "x": {"y": [true, null, -1.5e300, "\u00e9"]}, "version": "1",
        "assets": {"extra": [], "shards": {"a": {"path": "p", "sha256": "s", "extra": {}}}},
        "app": {"p": {"w": 0, "file": {"q": null, "path": "f", "sha256": "s", "size": 1},
                      "patches": [{"from": "0", "n": 1,
                                   "file": {"path": "f", "sha256": "s", "size": 2, "z": 3}}]}}})");
    ASSERT_TRUE(release) << release.error().long_form();
    EXPECT_EQ(release->assets.shards.at("a").path, "p");
    // The build's own file has size 1 and the patch's file has size 2, so a mix-up of the two
    // levels would show here.
    EXPECT_EQ(release->app.at("p").patches.at(0).file.size, 2u);
}

// Names inside "shards" and "app" are data, not members of the format, so a repeat is no error
// here, unlike a second "version" or "assets". The later entry replaces the earlier one and the
// map keeps a single element.
TEST(ParseRelease, ANameGivenTwiceInShardsOrAppKeepsTheLaterEntry) {
    const auto release = parse_release(R"({"version": "1",
        "assets": {"shards": {"a": {"path": "first", "sha256": "1"},
                              "a": {"path": "second", "sha256": "2"}}},
        "app": {"p": {"file": {"path": "first", "sha256": "1", "size": 1}},
                "p": {"file": {"path": "second", "sha256": "2", "size": 2}}}})");
    ASSERT_TRUE(release) << release.error().long_form();
    EXPECT_EQ(release->assets.shards.size(), 1u);
    EXPECT_EQ(release->assets.shards.at("a").path, "second");
    EXPECT_EQ(release->app.size(), 1u);
    EXPECT_EQ(release->app.at("p").file.size, 2u);
}

// An error gives the full path to the value, with dots between members and zero-based indices in
// brackets, as in app.p.patches[0].file. A value held by an object is called a member and one held
// by an array an element.
TEST(ParseRelease, ErrorsNameTheMember) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Each case is a small variation of a valid description.
    const auto with_file = [](const std::string& file) {
        // Puts the given text in as app.p.file of an otherwise valid description, so the errors of
        // these cases start from that path. The three closing braces end "p", "app" and the
        // document.
        return R"({"version": "1", "assets": {"shards": {}}, "app": {"p": {"file": )" + file +
               "}}}";
    };
    const Case cases[] = {
        {R"({"assets": {"shards": {}}})", R"(missing member "version")"},
        {R"({"version": "1"})", R"(missing member "assets")"},
        {R"({"version": "1", "assets": {}})", R"(missing member "assets.shards")"},
        {R"({"version": "1", "assets": {"shards": {"a": {"path": "p"}}}})",
         R"(missing member "assets.shards.a.sha256")"},
        {with_file(R"({"path": "f", "sha256": "s"})"), R"(missing member "app.p.file.size")"},
        {R"({"version": "1", "assets": {"shards": {}}, "app": {"p": {}}})",
         R"(missing member "app.p.file")"},
        {R"({"version": "1", "assets": {"shards": {}}, "app": {"p": {"patches": [{"from": "0"}],
            "file": {"path": "f", "sha256": "s", "size": 1}}}})",
         R"(missing member "app.p.patches[0].file")"},
        {R"({"version": "1", "version": "1", "assets": {"shards": {}}})",
         R"(duplicate member "version")"},
        {R"({"version": "1", "ver\u0073ion": "2", "assets": {"shards": {}}})",
         R"(duplicate member "version")"},
        {R"({"version": "1", "assets": {"shards": {}}, "assets": {"shards": {}}})",
         R"(duplicate member "assets")"},
        {R"({"version": "1", "min": null, "min": "1.0.0", "assets": {"shards": {}}})",
         R"(duplicate member "min")"},
        {with_file(R"({"path": "f", "sha256": "s", "size": 1, "size": 1})"),
         R"(duplicate member "app.p.file.size")"},
        {R"({"version": 1, "assets": {"shards": {}}})", R"(member "version" is not a string)"},
        {R"({"version": "1", "min": 33047, "assets": {"shards": {}}})",
         R"(member "min" is not a string)"},
        {R"({"version": "1", "assets": {"base": null, "shards": {}}})",
         R"(member "assets.base" is not a string)"},
        {R"({"version": "1", "assets": {"shards": []}})",
         R"(member "assets.shards" is not an object)"},
        {R"({"version": "1", "assets": {"shards": {}, "prefetch": ["a", 1]}})",
         R"(element "assets.prefetch[1]" is not a string)"},
        {R"({"version": "1", "assets": {"shards": {}}, "app": []})",
         R"(member "app" is not an object)"},
        {with_file(R"({"path": "f", "sha256": "s", "size": -1})"),
         R"(member "app.p.file.size" is not an unsigned 64-bit integer)"},
        {with_file(R"({"path": "f", "sha256": "s", "size": -0})"),
         R"(member "app.p.file.size" is not an unsigned 64-bit integer)"},
        {with_file(R"({"path": "f-0", "sha256": "s", "size":-0})"),
         R"(member "app.p.file.size" is not an unsigned 64-bit integer)"},
        {with_file(R"({"path": "f", "sha256": "s", "size": 1.0})"),
         R"(member "app.p.file.size" is not an unsigned 64-bit integer)"},
        {with_file(R"({"path": "f", "sha256": "s", "size": 1e3})"),
         R"(member "app.p.file.size" is not an unsigned 64-bit integer)"},
        {with_file(R"({"path": "f", "sha256": "s", "size": "1"})"),
         R"(member "app.p.file.size" is not an unsigned 64-bit integer)"},
        {"[]", "the document is not an object"},
    };
    for (const auto& c : cases) {
        const auto release = parse_release(c.text);
        // Has to stop on success, because error() is read next.
        ASSERT_FALSE(release) << c.text;
        EXPECT_EQ(release.error().long_form(), c.error) << c.text;
    }
}

TEST(ParseRelease, RefusesTextThatIsNotOneJsonDocument) {
    const std::string valid = R"({"version": "1", "assets": {"shards": {}}})";
    // Covers text after the document, an empty text, a byte that is not valid UTF-8 inside a
    // string and a missing last brace. In the final case 1e400 is beyond the range of a double; it
    // sits in a member that is not read, so ignored members must still hold acceptable JSON.
    for (const std::string& text : std::vector<std::string>{
             valid + " x", valid + "{}", valid + ",", std::string(""),
             std::string("{\"version\": \"\xff\", \"assets\": {\"shards\": {}}}"),
             valid.substr(0, valid.size() - 1),
             R"({"version": "1", "assets": {"shards": {}}, "n": 1e400})"}) {
        const auto release = parse_release(text);
        ASSERT_FALSE(release) << text;
        EXPECT_TRUE(release.error().long_form().starts_with("invalid JSON: "))
            << release.error().long_form();
    }
}

}  // namespace
}  // namespace ov
