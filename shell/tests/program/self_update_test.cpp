// Updates copies of the built ov-shell from a folder channel signed with the development
// release key, which the dev build trusts.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "test_support.hpp"
#include "updater/fetch/update_source.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string sign_hex(std::string_view message) {
    std::string key_hex = test::read_file(fs::path(OV_SOURCE_DIR) / "devsite/dev-release.key");
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    std::size_t length = 0;
    if (sodium_hex2bin(secret, sizeof secret, key_hex.data(), key_hex.size(), "\n", &length,
                       nullptr) != 0 ||
        length != sizeof secret)
        throw std::runtime_error("devsite/dev-release.key is not 64 bytes of hex");
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret);
    char hex[2 * crypto_sign_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, signature, sizeof signature);
    return std::string(hex) + "\n";
}

void run_ok(const fs::path& program, const std::vector<std::string>& args) {
    const auto run = test::run_program(program, args, {}, test::PATCHING_LIMIT);
    ASSERT_EQ(run.status, 0) << program << ": " << run.err;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

// A copy of the built ov-shell in an installation folder, a signed folder channel and a data
// folder.
class SelfUpdate : public ::testing::Test {
protected:
    SelfUpdate() {
        fs::create_directories(app);
        fs::copy_file(test::built_program("ov-shell"), exe);
        old_build = test::read_file(exe);
    }

    // Publishes a build (compressed with the zstd tool) and optionally a patch to it from the
    // old build made with ov-release diff; signs the release description.
    void publish(const fs::path& new_build, bool with_patch, const std::string& level = "-19") {
        fs::create_directories(channel / "builds");
        run_ok("/usr/bin/zstd", {"-q", "-f", level, new_build.string(), "-o",
                                 (channel / "builds/ov-shell.zst").string()});
        const std::string bytes = test::read_file(new_build);
        json build = {{"file",
                       {{"path", "builds/ov-shell.zst"},
                        {"sha256", sha256_hex(bytes)},
                        {"size", bytes.size()}}}};
        if (with_patch) {
            fs::create_directories(channel / "patches");
            const fs::path patch = channel / "patches/from-old.zst";
            run_ok(test::built_program("ov-release"),
                   {"diff", (app / "old-copy").string(), new_build.string(), patch.string()});
            const std::string stored = test::read_file(patch);
            build["patches"] = {{{"from", sha256_hex(old_build)},
                                 {"file",
                                  {{"path", "patches/from-old.zst"},
                                   {"sha256", sha256_hex(stored)},
                                   {"size", stored.size()}}}}};
        }
        const json release = {{"version", "0.34.0"},
                              {"assets", {{"shards", json::object()}}},
                              {"app", {{"linux-x86_64", build}}}};
        const std::string text = release.dump(2);
        test::write_file(channel / "native/stable/release.json", text);
        test::write_file(channel / "native/stable/release.json.sig", sign_hex(text));
    }

    test::ProgramResult run_shell(const fs::path& program, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--channel", channel.string(), "--data", data.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::run_program(program, args);
    }

    std::vector<std::string> log() const { return test::read_lines(data / "shell.log"); }

    std::string prefix(std::string_view bytes) const { return sha256_hex(bytes).substr(0, 10); }

    test::TempDir dir;
    fs::path app = dir / "app";
    fs::path exe = app / "ov-shell";
    fs::path channel = dir / "channel";
    fs::path data = dir / "data";
    std::string old_build;
};

TEST_F(SelfUpdate, InstallsFromAPatchThenFromTheFullBuildAndTheNewBuildCleansUp) {
    // The new build: the same program with one more section, laid out anew by objcopy.
    test::write_file(dir / "note", "a new build of the shell");
    const fs::path new_build = dir / "new-ov-shell";
    run_ok("/usr/bin/objcopy", {"--add-section", ".oakvale_note=" + (dir / "note").string(),
                                exe.string(), new_build.string()});
    const std::string new_bytes = test::read_file(new_build);
    ASSERT_NE(new_bytes, old_build);
    fs::copy_file(exe, app / "old-copy");

    const std::string arrow =
        "app: " + prefix(old_build) + " -> " + prefix(new_bytes) + " (0.34.0)";
    const auto installed_line = [&](std::string_view kind, const fs::path& stored) {
        const auto size = fs::file_size(stored);
        return "app: installed 0.34.0 (" + std::string(kind) + " " + std::to_string(size / 1024) +
               " KB, " + std::to_string(size) + " bytes)";
    };

    publish(new_build, true);
    auto run = run_shell(exe, {"--update-only"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::read_file(exe) == new_bytes);
    EXPECT_TRUE(test::read_file(app / "ov-shell.old") == old_build);
    EXPECT_EQ(fs::status(exe).permissions(), fs::status(app / "old-copy").permissions());
    auto lines = log();
    EXPECT_TRUE(contains(lines, arrow)) << run.out;
    EXPECT_TRUE(contains(lines, installed_line("patch", channel / "patches/from-old.zst")))
        << run.out;
    EXPECT_EQ(lines.back(), "restarting into the new build");

    // The full build, with no patch in the release.
    fs::remove(data / "shell.log");
    fs::copy_file(app / "old-copy", exe, fs::copy_options::overwrite_existing);
    publish(new_build, false);
    run = run_shell(exe, {"--update-only"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::read_file(exe) == new_bytes);
    EXPECT_TRUE(test::read_file(app / "ov-shell.old") == old_build);
    lines = log();
    EXPECT_TRUE(contains(lines, arrow)) << run.out;
    EXPECT_TRUE(contains(lines, installed_line("full", channel / "builds/ov-shell.zst")))
        << run.out;
    EXPECT_EQ(
        std::ranges::count_if(
            lines, [](const std::string& line) { return line.starts_with("app: patch failed"); }),
        0);

    // The new build deletes the old one at its start and finds itself up to date.
    fs::remove(data / "shell.log");
    run = run_shell(exe, {"--update-only"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(app / "ov-shell.old"));
    lines = log();
    EXPECT_TRUE(contains(lines, "app: up to date")) << run.out;
    EXPECT_FALSE(contains(lines, "restarting into the new build"));
}

// A kill (SIGKILL, injected by strace just before the system call) at each step of the swap:
// after it the executable's path holds a build that runs, and a plain next run installs the
// new build.
TEST_F(SelfUpdate, AKillAtAnyStepOfTheSwapLeavesARunnableBuildAndTheNextRunInstalls) {
    test::write_file(dir / "note", "a new build of the shell");
    const fs::path new_build = dir / "new-ov-shell";
    run_ok("/usr/bin/objcopy", {"--add-section", ".oakvale_note=" + (dir / "note").string(),
                                exe.string(), new_build.string()});
    const std::string new_bytes = test::read_file(new_build);
    publish(new_build, false, "-1");
    const fs::path folder = fs::canonical(app);
    const struct {
        const char* step;
        fs::path path;      // the file or folder the system call names
        const char* calls;  // the system calls counted
        int when;           // the n-th of them is killed
    } cases[] = {
        {"the old file's deletion at start", folder / "ov-shell.old", "unlink,unlinkat", 1},
        {"the stale old file's deletion", folder / "ov-shell.old", "unlink,unlinkat", 2},
        {"the new file's write", folder / "ov-shell.new", "write", 1},
        {"the new file's flush", folder / "ov-shell.new", "fsync,fdatasync", 1},
        {"the second name of the running build", folder / "ov-shell.old", "link,linkat", 1},
        {"the rename over the executable", folder / "ov-shell.new", "rename,renameat,renameat2", 1},
        {"the folder's flush", folder, "fsync,fdatasync", 1},
    };
    for (const auto& c : cases) {
        fs::copy_file(test::built_program("ov-shell"), exe, fs::copy_options::overwrite_existing);
        test::write_file(app / "ov-shell.old", "a stale old file");
        const std::vector<std::string> traced{
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            c.path.string(),
            "-e",
            fmt::format("inject={}:signal=SIGKILL:when={}", c.calls, c.when),
            exe.string(),
            "--channel",
            channel.string(),
            "--data",
            data.string(),
            "--update-only"};
        const auto killed = test::run_program("/usr/bin/strace", traced);
        ASSERT_EQ(killed.status, 128 + 9) << c.step << ": " << killed.err;

        const auto version = test::run_program(exe, {"--version"});
        EXPECT_EQ(version.status, 0) << c.step << ": " << version.err;
        EXPECT_TRUE(version.out.ends_with(" linux-x86_64\n")) << c.step << ": " << version.out;
        const auto next = run_shell(exe, {"--update-only"});
        EXPECT_EQ(next.status, 0) << c.step << ": " << next.err;
        EXPECT_TRUE(test::read_file(exe) == new_bytes) << c.step;
    }
}

TEST_F(SelfUpdate, TheRestartStartsTheNewBuildWithTheSameArguments) {
    // The new build: a program that records its arguments.
    const fs::path recorded = dir / "arguments";
    const fs::path new_build = dir / "recorder";
    test::write_file(new_build, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + recorded.string() +
                                    ".tmp'\nmv '" + recorded.string() + ".tmp' '" +
                                    recorded.string() + "'\n");
    publish(new_build, false);
    fs::copy_file(exe, app / "old-copy");

    // With --update-only the new build is installed but not started.
    auto run = run_shell(exe, {"--update-only"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::read_file(exe), test::read_file(new_build));
    EXPECT_EQ(log().back(), "restarting into the new build");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(recorded));

    fs::copy_file(app / "old-copy", exe, fs::copy_options::overwrite_existing);
    const std::vector<std::string> extra{"--track", "stable", "two words", "", "--no-such-option"};
    run = run_shell(exe, extra);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(log().back(), "restarting into the new build");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(recorded) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> expected{exe.string(), "--channel", channel.string(), "--data",
                                      data.string()};
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(test::read_lines(recorded), expected);
}

}  // namespace
}  // namespace ov
