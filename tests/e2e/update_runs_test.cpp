// Whole runs of ov-shell through its update phase against ov-devsite's channel.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace ov::e2e {
namespace {

TEST(UpdateRun, AssetsSyncTheAppUpdatesFromAPatchRestartsAndOpensItsWindow) {
    World world;
    // The installed build: the current one with a few bytes more, so that its digest differs
    // and a patch leads from it to the current build.
    const auto app = world.dir() / "app" / "ov-shell";
    const std::string current = test::read_file(test::built_program("ov-shell"));
    test::write_file(app, current + std::string(64, '\0'));
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    test::write_file(world.dir() / "assets" / "maps" / "town.bin", "town");
    test::write_file(world.dir() / "assets" / "ui" / "menu.txt", "menu");

    const auto publish =
        test::run_program(test::built_program("ov-release"),
                          {"publish", (world.dir() / "channel").string(), "--key",
                           std::string(OV_SOURCE_DIR) + "/devsite/dev-release.key", "--version",
                           "0.33.48", "--assets", (world.dir() / "assets").string(), "--build",
                           test::built_program("ov-shell").string(), "--from", app.string()},
                          {}, test::PATCHING_LIMIT);
    ASSERT_EQ(publish.status, 0) << publish.err;

    const Devsite site(world.dir(), {"--channel", (world.dir() / "channel").string()});
    const std::vector<std::string> args = {
        "--data",    world.data().string(),       "--url",  site.origin(),
        "--channel", site.origin() + "/channel/", "--demo", "6"};
    const auto first = test::run_program(app, args, world.env(), 120s);
    ASSERT_EQ(first.status, 0) << first.err;
    // The new build runs on as a process of its own and writes the report when it quits.
    for (int i = 0; i < 600 && !std::filesystem::exists(world.data() / "demo.json"); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(world.data() / "demo.json"))
        << test::read_file(world.data() / "shell.log");

    const auto log = world.log();
    const std::string banner = "ov-shell 0.33.47 linux-x86_64 data " + world.data().string();
    expect_update_and_restart(log, banner, "0.33.48");
    const std::string release = "release 0.33.48 (signature ok), this app 0.33.47";
    EXPECT_TRUE(in_order(log, {release, "restarting into the new build", release, "app: up to date",
                               "login screen: shown (start)"}));

    EXPECT_EQ(test::read_file(app), current);
    EXPECT_FALSE(std::filesystem::exists(world.dir() / "app" / "ov-shell.old"))
        << "the new build deletes the old one at its start";
    EXPECT_EQ(test::read_file(world.data() / "assets" / "maps" / "town.bin"), "town");
    EXPECT_EQ(world.report().back(), "keyring: empty");
}

}  // namespace
}  // namespace ov::e2e
