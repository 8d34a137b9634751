/*
 * Turns a Windows program, its arguments and a few variables into a call of wine-run.sh. The four
 * entry points differ in prefix, display and whether they wait; each has in_prefix build the
 * Invocation, then hands it to test::run_program or e2e::Background. Nothing is kept between
 * calls: the environment is read anew each time, and a missing build folder, prefix or display
 * throws before a process starts.
 */
#include "wine_run.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace ov::wine {

namespace fs = std::filesystem;

fs::path windows_build() {
    const char* build = std::getenv("OV_WINDOWS_BUILD");
    // An empty value counts as unset, since paths built on it would be relative to the current
    // folder.
    if (build == nullptr || *build == '\0')
        throw std::runtime_error(
            "OV_WINDOWS_BUILD is not set: run these tests with "
            "scripts/test-windows (ctest --preset wine-runs)");
    return build;
}

std::string windows_path(const fs::path& path) {
    // A relative path is taken from the current folder: "/tmp/a b/x.bin" becomes "Z:\tmp\a
    // b\x.bin".
    std::string text = "Z:" + fs::absolute(path).string();
    std::ranges::replace(text, '/', '\\');
    return text;
}

namespace {

// wine-run.sh with the program and its arguments, and the environment of a run in the prefix.
struct Invocation {
    fs::path script = OV_WINE_DIR "/wine-run.sh";
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

Invocation in_prefix(const fs::path& prefix, const fs::path& program,
                     const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    if (!fs::exists(prefix / "system.reg"))
        throw std::runtime_error("no Wine prefix at " + prefix.string() +
                                 " (scripts/test-windows makes the whole runs' prefix)");
    Invocation invocation;
    // The program stays a path of this machine and the arguments pass unchanged, so callers put
    // paths among them through windows_path() first.
    invocation.args.push_back(program.string());
    invocation.args.insert(invocation.args.end(), args.begin(), args.end());
    // insert() keeps keys already there, so a caller's own WINEDEBUG, or even WINEPREFIX, wins
    // over these.
    env.insert({{"WINEPREFIX", prefix.string()},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "winemenubuilder.exe=d"}});
    invocation.env = std::move(env);
    return invocation;
}

std::map<std::string, std::string> with_display(std::map<std::string, std::string> env) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        throw std::runtime_error("no DISPLAY: scripts/test-windows runs these tests on Xvfb");
    // A DISPLAY already in `env` stays, though the test's environment must have one even then.
    env.insert({"DISPLAY", display});
    return env;
}

// Bounds the runs that are waited for; start_windowed() leaves the limit to its caller.
const std::chrono::seconds RUN_LIMIT(300);

fs::path runs_prefix() {
    return windows_build() / "wine-runs";
}

}  // namespace

test::ProgramResult run(const fs::path& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& traced_by) {
    const Invocation run = in_prefix(runs_prefix(), program, args, {{"DISPLAY", ""}});
    if (traced_by.empty()) return test::run_program(run.script, run.args, run.env, RUN_LIMIT);
    std::vector<std::string> traced = traced_by;
    // strace takes its first word that is no option as the command, so its options come first,
    // then the script, then the script's arguments.
    traced.push_back(run.script.string());
    traced.insert(traced.end(), run.args.begin(), run.args.end());
    return test::run_program("/usr/bin/strace", traced, run.env, RUN_LIMIT);
}

test::ProgramResult run_windowed(const fs::path& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) {
    const Invocation run = in_prefix(runs_prefix(), program, args, with_display(env));
    return test::run_program(run.script, run.args, run.env, RUN_LIMIT);
}

test::ProgramResult run_in(const fs::path& prefix, const fs::path& program,
                           const std::vector<std::string>& args) {
    const Invocation run = in_prefix(prefix, program, args, {{"DISPLAY", ""}});
    return test::run_program(run.script, run.args, run.env, RUN_LIMIT);
}

e2e::Background start_windowed(const fs::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const fs::path& output) {
    const Invocation run = in_prefix(runs_prefix(), program, args, with_display(env));
    return e2e::Background(run.script, run.args, run.env, output);
}

}  // namespace ov::wine
