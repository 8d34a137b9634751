#include "main/startup/config.hpp"

#include <gtest/gtest.h>

#include "core/build_info.hpp"

namespace ov {
namespace {

std::vector<std::string> command(std::initializer_list<std::string> rest) {
    std::vector<std::string> args{"ov-shell"};
    args.insert(args.end(), rest);
    return args;
}

Config parse(std::initializer_list<std::string> rest) {
    return parse_config(command(rest), "/default/Oakvale");
}

TEST(OptionLookup, FlagsAreFoundAnywhereAndValuesFollowTheFirstOccurrence) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {command({"--url", "https://a.example"}), "--url", "https://a.example"},
        {command({"--url", "--no-update"}), "--url", "--no-update"},
        {command({"--url"}), "--url", std::nullopt},
        {command({"--url", "x", "--url", "y"}), "--url", "x"},
        {command({"--track", "beta", "--url"}), "--url", std::nullopt},
        {command({"--URL", "x"}), "--url", std::nullopt},
        {command({"--url=x"}), "--url", std::nullopt},
        {command({}), "--url", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(option_value(c.args, c.option), c.value) << c.args.size();
    }
    EXPECT_TRUE(has_flag(command({"--url", "--no-update"}), "--no-update"));
    EXPECT_FALSE(has_flag(command({"--no-updates"}), "--no-update"));
}

TEST(OptionLookup, UnsignedNumbers) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"5", 5},
        {"+5", 5},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"12abc", std::nullopt},
        {"-3", std::nullopt},
        {"-0", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_u64(text), expected) << text;
}

TEST(Config, DefaultsWithoutOptions) {
    const Config config = parse({});
    EXPECT_EQ(config.url, DEFAULT_SITE);
    EXPECT_EQ(config.channel, DEFAULT_CHANNEL);
    EXPECT_EQ(config.track, "stable");
    EXPECT_EQ(config.data_dir, "/default/Oakvale");
    EXPECT_TRUE(config.update);
    EXPECT_FALSE(config.update_only);
    EXPECT_FALSE(config.demo);
    EXPECT_FALSE(config.demo_login);
    EXPECT_FALSE(config.demo_logout);
    EXPECT_FALSE(config.demo_play);
    EXPECT_FALSE(config.demo_eval);
    EXPECT_FALSE(config.game);
}

TEST(Config, EveryOption) {
    const Config config =
        parse({"--url", "https://s.example/", "--channel", "/srv/ch", "--track", "beta-2", "--data",
               "/tmp/d", "--no-update", "--update-only", "--demo", "+120", "--demo-login",
               "--demo-logout", "60", "--demo-eval", "alert(1)"});
    EXPECT_EQ(config.url, "https://s.example/");
    EXPECT_EQ(config.channel, "/srv/ch");
    EXPECT_EQ(config.track, "beta-2");
    EXPECT_EQ(config.data_dir, "/tmp/d");
    EXPECT_FALSE(config.update);
    EXPECT_TRUE(config.update_only);
    EXPECT_EQ(config.demo, 120u);
    EXPECT_TRUE(config.demo_login);
    EXPECT_EQ(config.demo_logout, 60u);
    EXPECT_EQ(config.demo_eval, "alert(1)");
    EXPECT_FALSE(config.game);
}

TEST(Config, UrlTakesTheNextElementEvenWhenItIsAFlag) {
    const Config config = parse({"--url", "--no-update"});
    EXPECT_EQ(config.url, "--no-update");
    EXPECT_FALSE(config.update);
}

TEST(Config, NumbersThatDoNotConvertLeaveTheOptionAbsent) {
    EXPECT_FALSE(parse({"--demo", "12abc"}).demo);
    EXPECT_FALSE(parse({"--demo", "-3"}).demo);
    EXPECT_FALSE(parse({"--demo", "18446744073709551616"}).demo);
    EXPECT_FALSE(parse({"--demo-logout", "x"}).demo_logout);
    EXPECT_FALSE(parse({"--demo"}).demo);
}

TEST(Config, GameViewComesFromEitherFlag) {
    EXPECT_TRUE(parse({"--game-view"}).game);
    const Config play = parse({"--demo-play"});
    EXPECT_TRUE(play.game);
    EXPECT_TRUE(play.demo_play);
}

TEST(Config, DefaultDataFolderIsOakvaleUnderTheLocalApplicationDataFolder) {
    EXPECT_EQ(default_data_dir("/home/p/.local/share"), "/home/p/.local/share/Oakvale");
    EXPECT_EQ(default_data_dir("."), std::filesystem::path(".") / "Oakvale");
}

}  // namespace
}  // namespace ov
