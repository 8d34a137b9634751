// Whole runs of the Windows build's ov-shell.exe under Wine on Xvfb, past the update phase to
// the window and the web view.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "test_support.hpp"
#include "wine_run.hpp"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Wine has no WebView2 runtime: with the real loader beside it, the shell makes its window, finds
// no runtime, and ends start-up with status 1 and a line that says where a player gets it, on
// standard error and in the log (a windowed program's player sees no console).
TEST(WindowsWebViewRun, WithoutTheRuntimeStartUpEndsWithStatus1AndSaysWhereToGetIt) {
    test::TempDir dir;
    const fs::path app = dir / "app";
    const fs::path data = dir / "data";
    fs::create_directories(app);
    for (const char* file : {"ov-shell.exe", "WebView2Loader.dll"})
        fs::copy_file(wine::windows_build() / "bin" / file, app / file);
    const e2e::Devsite site(dir.path(), {});

    const auto run = wine::run_windowed(
        app / "ov-shell.exe",
        {"--channel", site.origin() + "/channel/", "--data", wine::windows_path(data)});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string line =
        "Error: the WebView2 runtime is missing or failed (cannot create the environment: error "
        "0x80070002); a player gets it from "
        "https://developer.microsoft.com/microsoft-edge/webview2/";
    EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << run.err;
    const auto log = test::read_lines(data / "shell.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), line);
}

}  // namespace
}  // namespace ov
