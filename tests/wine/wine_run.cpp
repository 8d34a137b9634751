#include "wine_run.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace ov::wine {

namespace fs = std::filesystem;

fs::path windows_build() {
    const char* build = std::getenv("OV_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0')
        throw std::runtime_error(
            "OV_WINDOWS_BUILD is not set: run these tests with "
            "scripts/test-windows (ctest --preset wine-runs)");
    return build;
}

std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    std::ranges::replace(text, '/', '\\');
    return text;
}

namespace {

test::ProgramResult run_in_prefix(const fs::path& program, const std::vector<std::string>& args,
                                  std::map<std::string, std::string> env,
                                  const std::vector<std::string>& traced_by) {
    const fs::path prefix = windows_build() / "wine-runs";
    if (!fs::exists(prefix / "system.reg"))
        throw std::runtime_error("no Wine prefix at " + prefix.string() +
                                 ": scripts/test-windows makes it");
    const fs::path script = OV_WINE_DIR "/wine-run.sh";
    std::vector<std::string> script_args{program.string()};
    script_args.insert(script_args.end(), args.begin(), args.end());
    env.insert({{"WINEPREFIX", prefix.string()},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "winemenubuilder.exe=d"}});
    const std::chrono::seconds limit(300);
    if (traced_by.empty()) return test::run_program(script, script_args, env, limit);
    std::vector<std::string> traced = traced_by;
    traced.push_back(script.string());
    traced.insert(traced.end(), script_args.begin(), script_args.end());
    return test::run_program("/usr/bin/strace", traced, env, limit);
}

}  // namespace

test::ProgramResult run(const fs::path& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& traced_by) {
    return run_in_prefix(program, args, {{"DISPLAY", ""}}, traced_by);
}

test::ProgramResult run_windowed(const fs::path& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        throw std::runtime_error("no DISPLAY: scripts/test-windows runs these tests on Xvfb");
    auto with_display = env;
    with_display.insert({"DISPLAY", display});
    return run_in_prefix(program, args, std::move(with_display), {});
}

}  // namespace ov::wine
