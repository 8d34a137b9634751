// Runs the built ov-release: keygen, sign and verify.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "test_support.hpp"

namespace ov {
namespace {

const auto tool = [] { return test::built_program("ov-release"); };

test::ProgramResult release_tool(const std::vector<std::string>& args) {
    return test::run_program(tool(), args);
}

TEST(ReleaseTool, KeygenWritesASecretKeyOnlyItsOwnerReadsAndItsPublicHalf) {
    test::TempDir dir;
    const auto out = (dir / "release").string();
    const auto made = release_tool({"keygen", out});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string secret = test::read_file(out + ".key");
    const std::string pub = test::read_file(out + ".pub");
    EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{128}\n"))) << secret;
    EXPECT_TRUE(std::regex_match(pub, std::regex("[0-9a-f]{64}\n"))) << pub;
    EXPECT_EQ(secret.substr(64), pub);  // libsodium's form: seed, then public key
    struct stat info {};
    ASSERT_EQ(::stat((out + ".key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second keygen to the same name keeps the first pair.
    const auto again = release_tool({"keygen", out});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(test::read_file(out + ".key"), secret);
    EXPECT_EQ(test::read_file(out + ".pub"), pub);
}

TEST(ReleaseTool, SignThenVerifyAcceptsTheFileAndNothingElse) {
    test::TempDir dir;
    const auto key = (dir / "k").string();
    ASSERT_EQ(release_tool({"keygen", key}).status, 0);
    ASSERT_EQ(release_tool({"keygen", (dir / "other").string()}).status, 0);
    const auto file = (dir / "release.json").string();
    test::write_file(file, "{\"version\": \"1\"}\n");
    const auto signed_run = release_tool({"sign", key + ".key", file});
    ASSERT_EQ(signed_run.status, 0) << signed_run.err;
    const std::string sig = test::read_file(file + ".sig");
    EXPECT_TRUE(std::regex_match(sig, std::regex("[0-9a-f]{128}\n"))) << sig;

    const auto write = [&](const std::string& name, const std::string& text) {
        test::write_file(dir / name, text);
        return (dir / name).string();
    };
    std::string upper = sig;
    std::ranges::transform(upper, upper.begin(), [](char c) { return std::toupper(c); });
    struct Case {
        std::string pub;
        std::string file;
        std::string sig;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {key + ".pub", file, file + ".sig", 0, "ok\n"},
        {key + ".pub", file, write("upper.sig", upper), 0, "ok\n"},
        {key + ".pub", file, write("bare.sig", sig.substr(0, 128)), 0, "ok\n"},
        {key + ".pub", file, write("126.sig", sig.substr(0, 126)), 1, "signature: not 64 bytes\n"},
        {key + ".pub", file, write("127.sig", sig.substr(0, 127)), 1, "odd number of hex digits\n"},
        {key + ".pub", write("changed.json", "{\"version\": \"2\"}\n"), file + ".sig", 1,
         "release.json: BAD SIGNATURE, refusing it\n"},
        {(dir / "other.pub").string(), file, file + ".sig", 1,
         "release.json: BAD SIGNATURE, refusing it\n"},
        {write("short.pub", std::string(62, 'a')), file, file + ".sig", 1,
         "public key: not 32 bytes\n"},
        {OV_SOURCE_DIR "/devsite/dev-release.pub", file, file + ".sig", 1,
         "release.json: BAD SIGNATURE, refusing it\n"},
    };
    for (const auto& c : cases) {
        const auto run = release_tool({"verify", c.pub, c.file, c.sig});
        EXPECT_EQ(run.status, c.status) << c.sig << run.err;
        EXPECT_EQ(run.out, c.out) << c.sig;
    }
}

TEST(ReleaseTool, SignsWithTheDevelopmentKeyThatTheDevBuildTrusts) {
    test::TempDir dir;
    const auto file = (dir / "release.json").string();
    test::write_file(file, "{}");
    ASSERT_EQ(release_tool({"sign", OV_SOURCE_DIR "/devsite/dev-release.key", file}).status, 0);
    const auto run =
        release_tool({"verify", OV_SOURCE_DIR "/devsite/dev-release.pub", file, file + ".sig"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ok\n");
}

TEST(ReleaseTool, FailuresOfItsOwnGoToStandardError) {
    test::TempDir dir;
    test::write_file(dir / "bad.key", std::string(128, 'a') + "\n");
    test::write_file(dir / "f", "x");
    const auto bad_key = release_tool({"sign", (dir / "bad.key").string(), (dir / "f").string()});
    EXPECT_EQ(bad_key.status, 1);
    EXPECT_EQ(bad_key.err, "ov-release sign: " + (dir / "bad.key").string() +
                               ": secret key: the public half does not belong to the seed\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "f.sig"));

    const auto missing = release_tool(
        {"verify", (dir / "none.pub").string(), (dir / "f").string(), (dir / "f.sig").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ov-release verify: read " + (dir / "none.pub").string() +
                               ": No such file or directory\n");
}

TEST(ReleaseTool, AWrongNumberOfArgumentsIsAUsageError) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"keygen"}, "usage: ov-release keygen OUT\n"},
        {{"keygen", "a", "b"}, "usage: ov-release keygen OUT\n"},
        {{"sign", "k"}, "usage: ov-release sign KEYFILE FILE\n"},
        {{"verify", "p", "f"}, "usage: ov-release verify PUBFILE FILE SIGFILE\n"},
        {{"verify", "p", "f", "s", "x"}, "usage: ov-release verify PUBFILE FILE SIGFILE\n"},
    };
    for (const auto& [args, usage] : cases) {
        const auto run = release_tool(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace ov
