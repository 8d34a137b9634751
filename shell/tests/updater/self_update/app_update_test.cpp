/*
 * Runs update_app against temporary folders, one acting as the release channel and one holding the
 * executable to be replaced. The fixture builds a Release, passes it to update_app with a log that
 * collects lines, and the tests then compare the outcome, the logged lines and the files left
 * behind. Between them they cover the order of decisions: platform, running digest, release
 * version, matching patch, full build. The payloads and their digests are constants shared by the
 * whole file, so a change to one build changes the expected sizes and digests everywhere.
 */
#include "updater/self_update/app_update.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/build_info.hpp"
#include "patch_fixtures.hpp"
#include "test_support.hpp"
#include "updater/self_update/apply_patch.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Bytes that do not compress, so that the stored sizes run into kilobytes.
std::string noise(std::size_t size, std::uint32_t seed) {
    // A linear congruential generator modulo 2^32, from which only the top byte is kept because
    // its low bits repeat after short periods. The same seed gives the same bytes, so noise(2000,
    // 1) is a prefix of noise(3000, 1).
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// These constants are initialized from top to bottom, so each must stay below the ones it is
// computed from: the digests and frames read the builds.
const std::string OLD_BUILD = "old build " + noise(3000, 1);
// Shares the 2000 bytes after the 10-byte prefix with OLD_BUILD and then differs. It is 5010 bytes
// long against 3010, so a patch has to carry old bytes over as well as add new ones.
const std::string NEW_BUILD = "new build " + noise(2000, 1) + noise(3000, 2);
const std::string OLD_DIGEST = sha256_hex(OLD_BUILD);
const std::string NEW_DIGEST = sha256_hex(NEW_BUILD);
const std::string FULL_FILE = test::zstd_frame(NEW_BUILD);
const std::string GOOD_PATCH = test::zstd_frame(test::simple_patch(OLD_BUILD, NEW_BUILD));

// A folder channel with the full build, an installation folder with the running build, and
// the lines update_app logs.
class AppUpdate : public ::testing::Test {
protected:
    AppUpdate() {
        test::write_file(channel / "builds/new.zst", FULL_FILE);
        test::write_file(exe, OLD_BUILD);
        // Set explicitly so that InstallsFromTheMatchingPatch can check that the new executable
        // takes over the old one's bits.
        fs::permissions(exe, fs::perms::owner_all);
    }

    // A patch file in the channel and its entry.
    Patch add_patch(const std::string& name, std::string_view stored,
                    std::string from = OLD_DIGEST) {
        test::write_file(channel / "patches" / name, stored);
        // The digest is that of the stored, still compressed bytes, unlike a build's digest, which
        // is taken after decoding. The last field stays 0, yet a patch install is expected to
        // report GOOD_PATCH.size(), so the reported size does not come from the entry.
        return {std::move(from), {"patches/" + name, sha256_hex(stored), 0}};
    }

    Release release(std::vector<Patch> patches = {}, std::string digest = NEW_DIGEST) const {
        Release r;
        r.version = "0.34.0";
        // The digest and size describe the decoded build, not the compressed file in the channel.
        // The size is also the limit that decoding the full build may not pass.
        r.app[std::string(PLATFORM)] = {{"builds/new.zst", std::move(digest), NEW_BUILD.size()},
                                        std::move(patches)};
        return r;
    }

    Result<AppUpdateOutcome> run(const Release& r) {
        // Lines are appended to the fixture's list on every call, so a test that runs more than
        // once must clear it to compare a single run.
        return update_app(source::Folder{channel.path()}, r, log, exe);
    }

    std::string arrow_line() const {
        // Holds for the old build in place and for the version that release() sets; a test that
        // changes either needs a different expected line.
        return "app: " + OLD_DIGEST.substr(0, 10) + " -> " + NEW_DIGEST.substr(0, 10) + " (0.34.0)";
    }

    test::TempDir channel;
    test::TempDir install;
    // Built from install, so it must be declared after it: members are initialized in the order of
    // their declaration.
    fs::path exe = install / "ov-shell";
    std::vector<std::string> lines;
    // Each view is copied into a string, so the lines stay valid after the call that logged them.
    LogSink log = [this](std::string_view line) { lines.emplace_back(line); };
};

// The KB figure is an integer division and rounds down: 5010 bytes would show as 4 KB. The second
// field keeps the exact byte count.
const Installed FROM_FULL{fmt::format("full {} KB", FULL_FILE.size() / 1024), FULL_FILE.size()};

TEST_F(AppUpdate, NoBuildForThisPlatformLeavesTheExecutableUnread) {
    Release r = release();
    // Moves the same build to another platform's key. The braced value copies the entry before the
    // assignment replaces the map it is read from.
    r.app = {{"other-x86_64", r.app.begin()->second}};
    // With the file gone, any attempt to read it would end in the error that
    // AnUnreadableExecutableIsAnError expects, so success shows that the platform is looked up
    // first.
    fs::remove(exe);
    const auto outcome = run(r);
    ASSERT_TRUE(outcome) << outcome.error().long_form();
    EXPECT_EQ(*outcome, AppUpdateOutcome(NoBuild{}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(AppUpdate, TheRunningBuildsDigestMeansUpToDateWhateverTheVersion) {
    // The version 0.34.0 is newer than this build, so only the equal digest can lead to UpToDate.
    const auto outcome = run(release({}, OLD_DIGEST));
    ASSERT_TRUE(outcome) << outcome.error().long_form();
    EXPECT_EQ(*outcome, AppUpdateOutcome(UpToDate{}));
    EXPECT_TRUE(lines.empty());
    // The one entry is the executable itself: no new or old file was created beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(install.path()), {}), 1);
}

TEST_F(AppUpdate, AnUnreadableExecutableIsAnError) {
    fs::remove(exe);
    const auto outcome = run(release());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().long_form(),
              test::system_error_text(test::SystemError::no_such_file));
}

TEST_F(AppUpdate, InstallsFromTheMatchingPatch) {
    const Patch patch = add_patch("p1.zst", GOOD_PATCH);
    // The entry for another build comes first and holds undecodable data. Choosing by position
    // instead of by the running build's digest would log a failure and take the full build.
    const auto outcome = run(release({add_patch("other.zst", "x", sha256_hex("other")), patch}));
    ASSERT_TRUE(outcome) << outcome.error().long_form();
    EXPECT_EQ(*outcome,
              AppUpdateOutcome(Installed{fmt::format("patch {} KB", GOOD_PATCH.size() / 1024),
                                         GOOD_PATCH.size()}));
    EXPECT_EQ(lines, std::vector<std::string>{arrow_line()});
    // Compared with == inside EXPECT_TRUE so that a failure does not print kilobytes of binary
    // data.
    EXPECT_TRUE(test::read_file(exe) == NEW_BUILD);
    EXPECT_TRUE(test::read_file(install / "ov-shell.old") == OLD_BUILD);
    EXPECT_FALSE(fs::exists(install / "ov-shell.new"));
    EXPECT_EQ(fs::status(exe).permissions(), test::reported_permissions(fs::perms::owner_all));
}

TEST_F(AppUpdate, AFailedPatchFallsBackToTheFullBuild) {
    const auto failed = [](std::string_view error) {
        return "app: patch failed (" + std::string(error) + "), taking the full build";
    };
    // A valid patch whose stored bytes match their digest but which rebuilds "another" instead of
    // NEW_BUILD. Only the digest check on the result can catch it, and that falls back without a
    // log line of its own.
    const std::string other_build = test::zstd_frame(test::simple_patch(OLD_BUILD, "another"));
    // Bit 63 is the sign of the seek, so this means -2. The one mixed byte moves the old position
    // to 1, and 1 - 2 = -1 lies before the start of the old file.
    const std::string seek_below_0 =
        test::zstd_frame(test::patch_record(1, 0, (std::uint64_t{1} << 63) | 2, "x"));
    Patch wrong_digest = add_patch("wrong-digest.zst", GOOD_PATCH);
    // Changed after add_patch has computed the right digest, so the file itself is good and only
    // the entry disagrees with it.
    wrong_digest.file.sha256 = std::string(64, '0');
    Patch missing = add_patch("missing.zst", GOOD_PATCH);
    // The entry stays while its file goes. This case is checked after the loop because its message
    // contains a path and can only be matched by its start and end.
    fs::remove(channel / "patches/missing.zst");
    const struct {
        const char* name;
        std::vector<Patch> patches;
        std::string second_line;  // empty: none
    } cases[] = {
        {"wrong patch digest", {wrong_digest}, failed("patch: wrong sha256")},
        {"patch not Zstandard",
         {add_patch("plain.bin", "not Zstandard")},
         failed("zstd: Unknown frame descriptor")},
        {"seek below 0", {add_patch("seek.zst", seek_below_0)}, failed("invalid patch")},
        {"patched result with another digest", {add_patch("other-build.zst", other_build)}, ""},
        {"two patches from this build: only the first is tried",
         {add_patch("first.zst", "not Zstandard"), add_patch("second.zst", GOOD_PATCH)},
         failed("zstd: Unknown frame descriptor")},
        {"no patch from this build",
         {add_patch("from-elsewhere.zst", GOOD_PATCH, sha256_hex("elsewhere"))},
         ""},
    };
    for (const auto& c : cases) {
        // The previous case installed NEW_BUILD; without this reset the next run would find the
        // release's digest and report UpToDate.
        test::write_file(exe, OLD_BUILD);
        lines.clear();
        const auto outcome = run(release(c.patches));
        ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().long_form();
        EXPECT_EQ(*outcome, AppUpdateOutcome(FROM_FULL)) << c.name;
        std::vector<std::string> expected{arrow_line()};
        if (!c.second_line.empty()) expected.push_back(c.second_line);
        EXPECT_EQ(lines, expected) << c.name;
        EXPECT_TRUE(test::read_file(exe) == NEW_BUILD) << c.name;
    }

    test::write_file(exe, OLD_BUILD);
    lines.clear();
    ASSERT_TRUE(run(release({missing})));
    // An assertion that stops the test, since the lines below index the second element.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("app: patch failed (read ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(
        "missing.zst: " + test::system_error_text(test::SystemError::no_such_file) +
        "), taking the full build"))
        << lines[1];
}

TEST_F(AppUpdate, AFailedFullBuildIsTheErrorAndLeavesTheExecutable) {
    const struct {
        const char* name;
        std::string stored;  // what the channel holds for the full build; empty: nothing
        std::string error;
    } cases[] = {
        {"not Zstandard", "plain", "zstd: Unknown frame descriptor"},
        {"another build", test::zstd_frame("another build"),
         "app: the new build's sha256 is not the release's; keeping this one"},
    };
    for (const auto& c : cases) {
        // The executable is not reset between these cases, because a failed run must not touch it.
        // The checks after the loop cover all three failures at once.
        test::write_file(channel / "builds/new.zst", c.stored);
        const auto outcome = run(release());
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().long_form(), c.error) << c.name;
    }
    fs::remove(channel / "builds/new.zst");
    const auto missing = run(release());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().long_form().starts_with("read ")) << missing.error().long_form();
    EXPECT_TRUE(test::read_file(exe) == OLD_BUILD);
    EXPECT_EQ(std::distance(fs::directory_iterator(install.path()), {}), 1);
}

TEST_F(AppUpdate, AReleaseOlderThanThisBuildIsNeverInstalled) {
    // This build is 0.33.47.
    const std::pair<std::string, bool> cases[] = {
        {"0.33.46", false}, {"0.9.999", false},   {"-1.0.0", false}, {"+0.+33.+46", false},
        {"0.33.47", true},  {"0.33.48", true},    {"1.0.0", true},   {"0.33", true},
        {"0.33.x", true},   {"0.33.46-rc1", true}};
    for (const auto& [version, installs] : cases) {
        test::write_file(exe, OLD_BUILD);
        lines.clear();
        Release r = release();
        r.version = version;
        const auto outcome = run(r);
        ASSERT_TRUE(outcome) << version << ": " << outcome.error().long_form();
        if (installs) {
            EXPECT_EQ(*outcome, AppUpdateOutcome(FROM_FULL)) << version;
            EXPECT_TRUE(test::read_file(exe) == NEW_BUILD) << version;
        } else {
            EXPECT_EQ(*outcome, AppUpdateOutcome(OlderRelease{})) << version;
            EXPECT_TRUE(lines.empty()) << version;
            EXPECT_TRUE(test::read_file(exe) == OLD_BUILD) << version;
        }
    }
}

// Files that decode to 1.5 GB from about 50 KB: refused as soon as the output passes the
// build's size, not after the whole of it has been decoded into memory.
TEST_F(AppUpdate, ABuildOrPatchThatDecodesPastTheBuildsSizeIsRefusedAtOnce) {
    const std::string bomb = test::zstd_frame_of_zeros(std::uint64_t{1500} << 20);
    // A patch gets a larger allowance than the build, because its records hold control blocks
    // besides the data. The full build below is held to exactly NEW_BUILD.size().
    const std::string too_large = fmt::format("the data decodes to more than {} bytes",
                                              patch_records_limit(NEW_BUILD.size()));
    // The run still succeeds: a patch that decodes too far is one more patch failure and leads to
    // the full build.
    ASSERT_TRUE(run(release({add_patch("bomb.zst", bomb)})));
    EXPECT_EQ(lines, (std::vector<std::string>{arrow_line(), "app: patch failed (" + too_large +
                                                                 "), taking the full build"}));
    EXPECT_TRUE(test::read_file(exe) == NEW_BUILD);

    test::write_file(exe, OLD_BUILD);
    test::write_file(channel / "builds/new.zst", bomb);
    const auto outcome = run(release());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().long_form(),
              fmt::format("the data decodes to more than {} bytes", NEW_BUILD.size()));
    EXPECT_TRUE(test::read_file(exe) == OLD_BUILD);
}

// Digests are compared as exact lowercase text: a build digest in upper case is never the
// running build's, so every run fetches the full build, and it is never the new build's
// either, so the build is refused every time rather than installed again and again.
TEST_F(AppUpdate, AnUpperCaseBuildDigestFetchesEveryRunAndNeverInstalls) {
    std::string upper = NEW_DIGEST;
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The release's build is already installed, so the same digest in lower case would give
    // UpToDate here.
    test::write_file(exe, NEW_BUILD);
    for (int run_number = 0; run_number < 2; ++run_number) {
        lines.clear();
        const auto outcome = run(release({}, upper));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().long_form(),
                  "app: the new build's sha256 is not the release's; keeping this one");
        EXPECT_EQ(lines, std::vector<std::string>{"app: " + NEW_DIGEST.substr(0, 10) + " -> " +
                                                  upper.substr(0, 10) + " (0.34.0)"});
    }
    // An old file would show that a swap had taken place in one of the two runs.
    EXPECT_FALSE(fs::exists(install / "ov-shell.old"));
}

}  // namespace
}  // namespace ov
