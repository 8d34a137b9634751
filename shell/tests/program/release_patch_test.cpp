// ov-release diff and apply as whole processes.
#include <gtest/gtest.h>

#include <random>

#include "../updater/self_update/patch_fixtures.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

const auto release_tool = [] { return test::built_program("ov-release"); };

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// NEW from OLD by a few edits: changed bytes, an insertion, a deletion and a moved block.
std::string edited(std::string old) {
    for (std::size_t i = 100; i < old.size(); i += 997)
        old[i] = static_cast<char>(old[i] + 3);
    old.insert(old.size() / 3, "inserted text that old does not have");
    old.erase(old.size() / 2, 500);
    return old.substr(old.size() / 4) + old.substr(0, old.size() / 4);
}

TEST(ReleasePatch, DiffThenApplyRebuildsNewAndTheSameInputsGiveTheSamePatch) {
    const std::string base = random_bytes(200'000, 7);
    const struct {
        const char* name;
        std::string old, new_bytes;
        std::size_t max_patch;  // what the patch file may take: small where old has the bytes
    } cases[] = {
        {"edited", base, edited(base), 2'000},
        {"identical", base, base, 200},
        {"from nothing", "", base.substr(0, 5000), 5100},
        {"to nothing", base, "", 100},
        {"unrelated", random_bytes(3000, 1), random_bytes(4000, 2), 4200},
        {"long zero runs", std::string(300'000, '\0') + "x", "y" + std::string(310'000, '\0'), 200},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "old", c.old);
        test::write_file(dir / "new", c.new_bytes);
        for (const char* patch : {"p1", "p2"}) {
            const auto run = test::run_program(
                release_tool(),
                {"diff", (dir / "old").string(), (dir / "new").string(), (dir / patch).string()});
            ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        }
        EXPECT_EQ(test::read_file(dir / "p1"), test::read_file(dir / "p2")) << c.name;
        EXPECT_LE(fs::file_size(dir / "p1"), c.max_patch) << c.name;
        const auto run = test::run_program(
            release_tool(), {"apply", (dir / "old").string(), (dir / "p1").string(),
                             (dir / "rebuilt").string(), std::to_string(c.new_bytes.size())});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(test::read_file(dir / "rebuilt") == c.new_bytes) << c.name;
    }
}

TEST(ReleasePatch, ApplyFailsWithTheShellsTextAndUsageErrorsExitTwo) {
    test::TempDir dir;
    test::write_file(dir / "old", "old bytes");
    test::write_file(dir / "plain", "not Zstandard");
    test::write_file(dir / "cut", test::zstd_frame(test::patch_record(0, 5, 0, "abc")));
    const auto path = [&](const char* name) { return (dir / name).string(); };
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // exact, or a prefix when it ends in "..."
    } cases[] = {
        {{"apply", path("old"), path("plain"), path("new")},
         1,
         "ov-release apply: zstd: Unknown frame descriptor\n"},
        {{"apply", path("old"), path("cut"), path("new")},
         1,
         "ov-release apply: truncated patch\n"},
        {{"apply", path("missing"), path("cut"), path("new")}, 1, "ov-release apply: read ..."},
        {{"apply", path("old"), path("plain")},
         2,
         "usage: ov-release apply OLD PATCH NEW [SIZE]\n"},
        {{"apply", path("old"), path("cut"), path("new"), "12x"}, 2, "usage: ..."},
        {{"diff", path("old"), path("old")}, 2, "usage: ov-release diff OLD NEW PATCH\n"},
        {{"diff", path("old"), path("missing"), path("p")}, 1, "ov-release diff: read ..."},
    };
    for (const auto& c : cases) {
        const auto run = test::run_program(release_tool(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[2];
        if (c.err.ends_with("..."))
            EXPECT_TRUE(run.err.starts_with(c.err.substr(0, c.err.size() - 3))) << run.err;
        else
            EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
}

}  // namespace
}  // namespace ov
