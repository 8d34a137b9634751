// Runs the built ov-shell --update-only against folder channels signed by the built ov-release.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_support.hpp"

namespace ov {
namespace {

// The key publish() signs with by default. The expected "signature ok" lines need a shell that
// accepts this key's signatures.
const std::string dev_key = OV_SOURCE_DIR "/devsite/dev-release.key";
// The built shell's own version, 0.33.47, is spelled out here and in the tests below. When it
// changes, these texts change with it, and 0.33.46 in the older-release test must stay below it.
const std::string release_line = "release 0.34.0 (signature ok), this app 0.33.47";
const std::string release_json = R"({"version": "0.34.0", "assets": {"shards": {}}})";
// The asset summary of a release without shards (the time written as N).
const std::string no_assets_line =
    "assets: 0 listed, 0 checked, 0 downloaded (0 KB), 0 removed, 0 shards fetched, N ms";

// A release without an "app" table names no build for this platform.
const std::string no_build_line = "app: no build for linux-x86_64 in this release";

// A folder channel with one track: release.json signed with a key file, then changed as a case
// needs.
struct Channel {
    // Declared before `folder`, whose initializer reads it. The channel and the shell's data
    // folder both lie under it, so both go when the Channel does.
    test::TempDir dir;
    std::filesystem::path folder = dir / "channel";

    // The layout the shell looks for below a channel, the same for a folder as for the URL in the
    // last test.
    std::filesystem::path release(const std::string& track = "stable") const {
        return folder / "native" / track / "release.json";
    }
    // Signs what it has just written, so a case that wants a broken release changes the files
    // afterwards. The signature lands beside the release as release.json.sig. A failed ASSERT
    // leaves only this function, and the calling test goes on.
    void publish(const std::string& text, const std::string& key = dev_key,
                 const std::string& track = "stable") const {
        test::write_file(release(track), text);
        const auto signed_run =
            test::run_program(test::built_program("ov-release"), {"sign", key, release(track)});
        ASSERT_EQ(signed_run.status, 0) << signed_run.err;
    }
    // The shell's log after one --update-only run, without the banner.
    std::vector<std::string> run(const std::string& channel,
                                 std::vector<std::string> extra = {}) const {
        const auto data = dir / "data";
        // Each run starts without a data folder, so nothing from an earlier run on the same
        // Channel can show in the log that is read below.
        std::filesystem::remove_all(data);
        std::vector<std::string> args{"--update-only", "--channel", channel, "--data",
                                      data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto shell = test::run_program(test::built_program("ov-shell"), args);
        // The shell is expected to exit with 0 even when the update fails; the cases tell failures
        // apart by the log alone.
        EXPECT_EQ(shell.status, 0) << shell.err;
        auto lines = test::read_lines(data / "shell.log");
        EXPECT_FALSE(lines.empty());
        // The banner is the first line. The check matters because erasing from an empty vector is
        // undefined, and EXPECT_FALSE does not stop the run.
        if (!lines.empty()) lines.erase(lines.begin());
        std::ranges::transform(lines, lines.begin(), test::without_asset_time);
        return lines;
    }
};

TEST(UpdatePhaseRun, LogsTheReleaseOfACorrectlySignedChannel) {
    Channel channel;
    channel.publish(release_json);
    channel.publish(R"({"version": "0.35.0-beta", "assets": {"shards": {}}})", dev_key, "beta-2");
    using Lines = std::vector<std::string>;
    // The same folder is given as a plain path and with "file:", and both must log the same.
    // Without --track the stable release is read, although beta-2 lies beside it.
    EXPECT_EQ(channel.run(channel.folder.string()),
              (Lines{release_line, no_assets_line, no_build_line}));
    EXPECT_EQ(channel.run("file:" + channel.folder.string()),
              (Lines{release_line, no_assets_line, no_build_line}));
    EXPECT_EQ(channel.run(channel.folder.string(), {"--track", "beta-2"}),
              (Lines{"release 0.35.0-beta (signature ok), this app 0.33.47", no_assets_line,
                     no_build_line}));
}

TEST(UpdatePhaseRun, EachFailureIsOneUpdateLine) {
    struct Case {
        std::string name;
        std::function<void(const Channel&)> prepare;
        std::vector<std::string> extra_args;
        std::string line;  // "{release}" stands for the release.json path
    };
    // Makes a preparation that signs correctly and then cuts the signature to its first `digits`
    // hex digits. A whole one is 64 bytes, 128 digits: 126 digits still decode, but to 63 bytes,
    // while 127 leave half a byte and fail earlier, in the decoding.
    const auto write_sig = [](std::size_t digits) {
        return [digits](const Channel& c) {
            c.publish(release_json);
            auto sig = c.release().string() + ".sig";
            test::write_file(sig, test::read_file(sig).substr(0, digits));
        };
    };
    const Case cases[] = {
        {"no release",
         [](const Channel&) {},
         {},
         "update: read {release}: No such file or directory"},
        {"no signature",
         [](const Channel& c) { test::write_file(c.release(), release_json); },
         {},
         "update: read {release}.sig: No such file or directory"},
        {"changed after signing",
         [](const Channel& c) {
             // The added newline leaves the JSON's meaning as it was, so the refusal shows that
             // the signature covers the file's exact bytes.
             c.publish(release_json);
             test::write_file(c.release(), release_json + "\n");
         },
         {},
         "update: release.json: BAD SIGNATURE, refusing it"},
        {"another key",
         [](const Channel& c) {
             // keygen gets a path without an extension, and the key to sign with is then found at
             // that path plus ".key". The signature is well formed, only made by a key the shell
             // does not accept.
             const auto key = (c.dir / "other").string();
             ASSERT_EQ(test::run_program(test::built_program("ov-release"), {"keygen", key}).status,
                       0);
             c.publish(release_json, key + ".key");
         },
         {},
         "update: release.json: BAD SIGNATURE, refusing it"},
        {"126 digits", write_sig(126), {}, "update: signature: not 64 bytes"},
        {"127 digits", write_sig(127), {}, "update: odd number of hex digits"},
        {"no assets",
         [](const Channel& c) { c.publish(R"({"version": "0.34.0"})"); },
         {},
         R"(update: missing member "assets")"},
        {"duplicate member",
         [](const Channel& c) {
             // Signed correctly, so the refusal comes from reading the JSON. The two values are
             // equal, which shows that repeating the name is enough.
             c.publish(R"({"version": "1", "assets": {"shards": {}, "base": "", "base": ""}})");
         },
         {},
         R"(update: duplicate member "assets.base")"},
        {"bad track",
         [](const Channel& c) { c.publish(release_json); },
         {"--track", "a.b"},
         "update: bad track a.b"},
    };
    for (const auto& c : cases) {
        Channel channel;
        c.prepare(channel);
        std::string line = c.line;
        // The path is known only now, since each case gets a Channel with a new temporary folder.
        // 9 is the length of "{release}"; what follows it, such as ".sig", stays.
        if (const auto at = line.find("{release}"); at != std::string::npos)
            line.replace(at, 9, channel.release().string());
        // Comparing with a vector of one line also proves that no release or asset line was logged
        // before the failure.
        EXPECT_EQ(channel.run(channel.folder.string(), c.extra_args), std::vector{line}) << c.name;
    }
}

// A replayed older release never rolls the app back; its assets are still synced. The channel
// holds no build file, so an attempt to install would end in an update line.
TEST(UpdatePhaseRun, AnOlderReleaseKeepsThisBuild) {
    // The raw strings are split around the version and the hash. The release names b.zst, which no
    // test writes, so fetching the build has to end in a read error.
    const auto release_with_build = [](const std::string& version) {
        return R"({"version": ")" + version +
               R"(", "assets": {"shards": {}}, "app": {"linux-x86_64": {"file": )"
               R"({"path": "b.zst", "sha256": ")" +
               std::string(64, '0') + R"(", "size": 1}}}})";
    };
    Channel channel;
    channel.publish(release_with_build("0.33.46"));
    EXPECT_EQ(channel.run(channel.folder.string()),
              (std::vector<std::string>{
                  "release 0.33.46 (signature ok), this app 0.33.47", no_assets_line,
                  "app: release 0.33.46 is older than this app 0.33.47; keeping this build"}));
    // A version that is not a.b.c is not compared: the build is fetched as before.
    channel.publish(release_with_build("0.33"));
    // The expected four lines are the release, the assets, the start of the build's update and its
    // failure. The size is asserted first because lines[2] and lines[3] are read without a bounds
    // check.
    const auto lines = channel.run(channel.folder.string());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[2].starts_with("app: ") && lines[2].ends_with(" -> 0000000000 (0.33)"))
        << lines[2];
    EXPECT_TRUE(lines[3].starts_with("update: read ")) << lines[3];
}

// Counts on nothing listening on port 1 of this machine. The channel's own final slash must not be
// doubled in the URL, and the reason after it is left open.
TEST(UpdatePhaseRun, AnUnreachableServerIsOneUpdateLine) {
    Channel channel;
    const auto lines = channel.run("http://127.0.0.1:1/");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("update: GET http://127.0.0.1:1/native/stable/release.json: "))
        << lines[0];
}

}  // namespace
}  // namespace ov
