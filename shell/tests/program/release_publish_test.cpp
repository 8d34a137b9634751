// ov-release publish: a signed folder channel that the built ov-shell updates from as it stands
// (the dev build trusts the development key).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "updater/fetch/update_source.hpp"
#include "updater/self_update/decompress.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

const std::string dev_key = OV_SOURCE_DIR "/devsite/dev-release.key";

test::ProgramResult release_tool(const std::vector<std::string>& args) {
    return test::run_program(test::built_program("ov-release"), args);
}

// An asset folder, a channel folder to publish into and a data folder for the shell.
struct Publishing {
    test::TempDir dir;
    fs::path assets = dir / "assets";
    fs::path channel = dir / "channel";
    fs::path data = dir / "data";

    Publishing() {
        test::write_file(assets / "maps/town.bin", std::string(3000, 't'));
        test::write_file(assets / "maps/x/y.bin", "y");
        test::write_file(assets / "sounds/a.ogg", "ogg");
    }
    test::ProgramResult publish(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"publish",  channel.string(), "--key",
                                         dev_key,    "--version",      "0.33.47",
                                         "--assets", assets.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return release_tool(args);
    }
    nlohmann::json release(const std::string& track = "stable") const {
        return nlohmann::json::parse(test::read_file(channel / "native" / track / "release.json"));
    }
    // The shell's log of one --update-only run, without the banner.
    std::vector<std::string> update(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--update-only", "--channel", channel.string(), "--data",
                                         data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = test::run_program(test::built_program("ov-shell"), args);
        EXPECT_EQ(run.status, 0) << run.err;
        auto lines = test::read_lines(data / "shell.log");
        fs::remove(data / "shell.log");
        if (!lines.empty()) lines.erase(lines.begin());
        std::ranges::transform(lines, lines.begin(), test::without_asset_time);
        return lines;
    }
};

TEST(ReleasePublish, TheShellSyncsAPublishedChannelAndThenFindsEverythingCurrent) {
    Publishing publishing;
    const auto published =
        publishing.publish({"--build", test::built_program("ov-shell").string(), "--level", "1"});
    ASSERT_EQ(published.status, 0) << published.err;

    using Lines = std::vector<std::string>;
    EXPECT_EQ(publishing.update(),
              (Lines{"release 0.33.47 (signature ok), this app 0.33.47",
                     "assets: 3 listed, 3 checked, 3 downloaded (2 KB), 0 removed, 1 shards "
                     "fetched, N ms",
                     "app: up to date"}));
    EXPECT_EQ(test::read_file(publishing.data / "assets/maps/x/y.bin"), "y");
    EXPECT_EQ(publishing.update(),
              (Lines{"release 0.33.47 (signature ok), this app 0.33.47",
                     "assets: 3 listed, 3 checked, 0 downloaded (0 KB), 0 removed, 0 shards "
                     "fetched, N ms",
                     "app: up to date"}));
    const auto verified =
        release_tool({"verify", OV_SOURCE_DIR "/devsite/dev-release.pub",
                      (publishing.channel / "native/stable/release.json").string(),
                      (publishing.channel / "native/stable/release.json.sig").string()});
    EXPECT_EQ(verified.out, "ok\n");
}

TEST(ReleasePublish, TheReleaseNamesTheCompressedBuildAndAPatchFromEachEarlierBuild) {
    Publishing publishing;
    const std::string build = test::read_file(test::built_program("ov-shell"));
    std::string older = build;
    older.replace(older.size() / 2, 5, "older");
    test::write_file(publishing.dir / "older", older);
    const auto published =
        publishing.publish({"--build", test::built_program("ov-shell").string(), "--platform",
                            "windows-x86_64", "--from", (publishing.dir / "older").string(),
                            "--from", test::built_program("ov-shell").string(), "--level", "1",
                            "--track", "beta-2", "--min", "0.33.0", "--no-prefetch"});
    ASSERT_EQ(published.status, 0) << published.err;

    const auto release = publishing.release("beta-2");
    EXPECT_EQ(release.at("version"), "0.33.47");
    EXPECT_EQ(release.at("min"), "0.33.0");
    EXPECT_EQ(release.at("assets").at("base"), "assets/beta-2/");
    EXPECT_EQ(release.at("assets").at("prefetch"), nlohmann::json::array());
    const auto& app = release.at("app").at("windows-x86_64");
    EXPECT_EQ(app.at("file").at("sha256"), sha256_hex(build));
    EXPECT_EQ(app.at("file").at("size"), build.size());
    const auto stored = test::read_file(publishing.channel / app.at("file").at("path"));
    const auto decompressed = decompress(stored);
    ASSERT_TRUE(decompressed);
    EXPECT_TRUE(*decompressed == build);

    // One patch: none from the build to itself.
    ASSERT_EQ(app.at("patches").size(), 1u);
    const auto& patch = app.at("patches").at(0);
    EXPECT_EQ(patch.at("from"), sha256_hex(older));
    const auto patch_file = publishing.channel / patch.at("file").at("path");
    EXPECT_EQ(patch.at("file").at("sha256"), sha256_hex(test::read_file(patch_file)));
    const auto applied = release_tool({"apply", (publishing.dir / "older").string(),
                                       patch_file.string(), (publishing.dir / "rebuilt").string()});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(test::read_file(publishing.dir / "rebuilt") == build);

    // This shell has no build for that platform; its assets are listed, none prefetched.
    EXPECT_EQ(publishing.update({"--track", "beta-2"}),
              (std::vector<std::string>{
                  "release 0.33.47 (signature ok), this app 0.33.47",
                  "assets: 3 listed, 0 checked, 0 downloaded (0 KB), 0 removed, 1 shards "
                  "fetched, N ms",
                  "app: no build for linux-x86_64 in this release"}));
}

TEST(ReleasePublish, OnePublishNamesABuildAndItsPatchesForEachPlatform) {
    Publishing publishing;
    const std::string linux_build = test::read_file(test::built_program("ov-shell"));
    test::write_file(publishing.dir / "win-old.exe", "windows build 1, and more text to patch");
    test::write_file(publishing.dir / "win-new.exe", "windows build 2, and more text to patch");
    const auto published = publishing.publish(
        {"--build", "linux-x86_64=" + test::built_program("ov-shell").string(), "--build",
         "windows-x86_64=" + (publishing.dir / "win-new.exe").string(), "--from",
         "windows-x86_64=" + (publishing.dir / "win-old.exe").string(), "--level", "1"});
    ASSERT_EQ(published.status, 0) << published.err;

    const auto app = publishing.release().at("app");
    ASSERT_EQ(app.size(), 2u);
    EXPECT_EQ(app.at("linux-x86_64").at("file").at("sha256"), sha256_hex(linux_build));
    EXPECT_EQ(app.at("linux-x86_64").at("patches"), nlohmann::json::array());
    const auto& windows = app.at("windows-x86_64");
    EXPECT_EQ(windows.at("file").at("sha256"),
              sha256_hex("windows build 2, and more text to patch"));
    ASSERT_EQ(windows.at("patches").size(), 1u);
    EXPECT_EQ(windows.at("patches").at(0).at("from"),
              sha256_hex("windows build 1, and more text to patch"));
    EXPECT_TRUE(windows.at("file").at("path").get<std::string>().starts_with(
        "native/stable/builds/windows-x86_64/"));

    // The shell takes its own platform's build: the one it is.
    const auto log = publishing.update();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "app: up to date");
}

TEST(ReleasePublish, AFailedAssetSyncIsOneUpdateLineAndSkipsTheAppStep) {
    Publishing publishing;
    ASSERT_EQ(
        publishing.publish({"--build", test::built_program("ov-shell").string(), "--level", "1"})
            .status,
        0);
    const auto missing = publishing.channel / "assets/stable/maps/x/y.bin";
    fs::remove(missing);
    EXPECT_EQ(publishing.update(),
              (std::vector<std::string>{
                  "release 0.33.47 (signature ok), this app 0.33.47",
                  "update: read " + missing.string() + ": No such file or directory"}));
    // The file downloaded before the failure stays.
    EXPECT_EQ(test::read_file(publishing.data / "assets/maps/town.bin"), std::string(3000, 't'));
}

TEST(ReleasePublish, WritesNothingOverAnExistingTrackOrWithABadKey) {
    Publishing publishing;
    ASSERT_EQ(publishing.publish({"--prefetch", "maps/"}).status, 0);
    EXPECT_EQ(publishing.release().at("assets").at("prefetch"), nlohmann::json{"maps/"});
    const auto release_text = test::read_file(publishing.channel / "native/stable/release.json");
    test::write_file(publishing.assets / "new.bin", "new");

    const auto again = publishing.publish({});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(test::read_file(publishing.channel / "native/stable/release.json"), release_text);
    EXPECT_FALSE(fs::exists(publishing.channel / "assets/stable/new.bin"));

    test::write_file(publishing.dir / "bad.key", "not a key\n");
    const auto bad_key = release_tool({"publish", (publishing.dir / "other").string(), "--key",
                                       (publishing.dir / "bad.key").string(), "--version", "1",
                                       "--assets", publishing.assets.string()});
    EXPECT_EQ(bad_key.status, 1);
    EXPECT_TRUE(bad_key.err.starts_with("ov-release publish: ")) << bad_key.err;
    EXPECT_FALSE(fs::exists(publishing.dir / "other"));
}

TEST(ReleasePublish, UsageErrors) {
    Publishing publishing;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--key", dev_key, "--version", "1"},                  // no --assets
        {"--version", "1", "--assets", "a"},                   // no --key
        {"--key", dev_key, "--assets", "a"},                   // no --version
        {"--key", dev_key, "--version", "", "--assets", "a"},  // empty version
        {"--key", dev_key, "--version", "1", "--assets", "a", "--track", "a/b"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--platform", "x"},  // no --build
        {"--key", dev_key, "--version", "1", "--assets", "a", "--no-prefetch", "--prefetch", ""},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "b", "--level", "23"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "b", "--platform", ".."},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--shards", "0"},
        // Builds for several platforms: each platform once, no --platform, and each --from
        // names a platform that has a build.
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "b", "--build", "c"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "x=b", "--build", "x=c"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "x=b", "--platform", "x"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "x=b", "--from", "y=c"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "x=b", "--from", "c"},
        {"--key", dev_key, "--version", "1", "--assets", "a", "--build", "x=b", "--build", "y="},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"publish", publishing.channel.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = release_tool(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(extra);
        EXPECT_TRUE(run.err.starts_with("usage: ov-release publish ")) << run.err;
    }
    EXPECT_FALSE(fs::exists(publishing.channel));
}

}  // namespace
}  // namespace ov
