#include "main/startup/update_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/build_info.hpp"
#include "test_support.hpp"
#include "updater/release/signature.hpp"

namespace ov {
namespace {

// Publishes a release signed with the development key (the dev build trusts it) in a folder
// channel, runs the update phase against it and returns the outcome and the logged lines.
struct Run {
    UpdatePhaseOutcome outcome;
    std::vector<std::string> lines;
};

Run run_with_release(const std::string& release) {
    test::TempDir dir;
    const auto key = decode_secret_key(test::read_file(OV_SOURCE_DIR "/devsite/dev-release.key"));
    test::write_file(dir / "channel/native/stable/release.json", release);
    test::write_file(dir / "channel/native/stable/release.json.sig",
                     signature_text(sign(key.value(), release)));
    Config config;
    config.channel = (dir / "channel").string();
    config.data_dir = dir / "data";
    const Log log(dir / "shell.log");
    Run run;
    run.outcome = run_update_phase(config, {}, log);
    run.lines = test::read_lines(dir / "shell.log");
    std::ranges::transform(run.lines, run.lines.begin(), test::without_asset_time);
    return run;
}

TEST(UpdatePhase, MustUpdateOnlyBelowAMinimumThatIsAVersion) {
    const std::pair<std::string, bool> cases[] = {
        {R"("min": "0.33.48",)", true},   {R"("min": "1.0.0",)", true},
        {R"("min": "0.33.47",)", false},  {R"("min": "0.33.46",)", false},
        {R"("min": "0.33",)", false},     {R"("min": "x.y.z",)", false},
        {R"("min": null,)", false},       {"", false},
        {R"("min": "+0.+33.+48",)", true}};
    for (const auto& [min, must_update] : cases) {
        const auto run =
            run_with_release(R"({"version": "0.34.0", )" + min + R"( "assets": {"shards": {}}})");
        EXPECT_EQ(run.outcome.must_update, must_update) << min;
        EXPECT_FALSE(run.outcome.exit_status);
        EXPECT_EQ(run.lines,
                  (std::vector<std::string>{
                      "release 0.34.0 (signature ok), this app 0.33.47",
                      "assets: 0 listed, 0 checked, 0 downloaded (0 KB), 0 "
                      "removed, 0 shards fetched, N ms",
                      "app: no build for " + std::string(PLATFORM) + " in this release"}));
    }
}

TEST(UpdatePhase, AFailureIsOneUpdateLineAndNoMinimum) {
    const auto run = run_with_release(R"({"version": "0.34.0", "min": "9.0.0"})");
    EXPECT_FALSE(run.outcome.must_update);
    EXPECT_EQ(run.lines, std::vector<std::string>{R"(update: missing member "assets")"});
}

TEST(UpdatePhase, AnAssetFailureEndsThePhaseBeforeTheAppStep) {
    // A shard the channel does not hold; the release also names a build and a minimum.
    const auto run = run_with_release(
        R"({"version": "0.34.0", "min": "9.0.0", "assets": {"shards": {"a": {"path": "a.json", )"
        R"("sha256": "0000000000000000000000000000000000000000000000000000000000000000"}}}, )"
        R"("app": {"linux-x86_64": {"file": {"path": "b.zst", "sha256": )"
        R"("0000000000000000000000000000000000000000000000000000000000000000", "size": 1}}}})");
    EXPECT_FALSE(run.outcome.must_update);
    EXPECT_FALSE(run.outcome.exit_status);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "release 0.34.0 (signature ok), this app 0.33.47");
    EXPECT_TRUE(run.lines[1].starts_with("update: ")) << run.lines[1];
}

TEST(UpdatePhase, ASignedVersionThatHoldsALineFeedStaysOnItsLine) {
    const auto run = run_with_release(
        R"({"version": "0.34.0\nupdate: forged \u001b[31mred", "assets": {"shards": {}}})");
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0],
              R"(release 0.34.0\nupdate: forged \x1b[31mred (signature ok), this app 0.33.47)");
    for (const auto& line : run.lines)
        EXPECT_FALSE(line.starts_with("update: forged")) << line;
}

}  // namespace
}  // namespace ov
