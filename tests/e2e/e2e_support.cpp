/*
 * Starts the programs under test, hands them a prepared environment and reads back what they
 * leave: exit status, log lines, the JSON report, windows on the X display. World supplies the
 * folder and the environment, Devsite the running server whose origin goes into the shell's
 * arguments, and Background owns the child process behind both Devsite and start_shell. The free
 * functions after them judge log lines or ask the X server and secret-tool. A Devsite has to
 * outlive the shell runs that use it, because destroying it ends the server.
 */
#include "e2e_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace ov::e2e {

namespace {

// Going through a map leaves one entry for each name, so a value in `extra` replaces the inherited
// one instead of standing beside it as a second PATH.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first '=', since a value may hold more of them: "A=b=c" becomes name "A"
        // and value "b=c". An entry without '=' is dropped.
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : extra)
        merged[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : merged)
        out.push_back(name + "=" + value);
    return out;
}

// The result points into the strings' own buffers, so the vector passed in must stay alive and
// unchanged for as long as the pointers are used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    // posix_spawn gets no count and finds the end of argv and envp by this null pointer.
    out.push_back(nullptr);
    return out;
}

}  // namespace

// Returns once the child is started, not once it is ready, so callers poll for a sign of life such
// as the port file or a log line. If this throws, the destructor does not run, so kill never gets
// the initial pid of -1, which would signal every process the user may signal.
Background::Background(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::filesystem::path& out) {
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = merged_environment(env);
    auto argv = pointers(argv_strings);
    auto envp = pointers(env_strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_APPEND keeps what an earlier program wrote to the same file, as when one World starts the
    // shell twice.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order they were added. This one must follow the open of descriptor
    // 1, or stderr would go to the test's own stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());
}

Background::~Background() {
    // With a status the child has been reaped, and its pid may already belong to another process,
    // so nothing may be signalled.
    if (m_status) return;
    kill(m_pid, SIGTERM);
    if (!wait(5s)) {
        kill(m_pid, SIGKILL);
        // SIGKILL cannot be ignored, so this blocking wait comes to an end. It reaps the child,
        // which would otherwise stay a zombie until the test program ends.
        waitpid(m_pid, nullptr, 0);
    }
}

// Polls every 20 ms and looks at least once, even with a limit of zero. A child can be reaped only
// once, so its status is kept and later calls answer from m_status. After nullopt the call can be
// repeated.
std::optional<int> Background::wait(std::chrono::milliseconds limit) {
    if (m_status) return m_status;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    while (waitpid(m_pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    // Follows the shell's convention for signals: exit code 3 gives 3, an end by SIGTERM (15)
    // gives 143 and one by SIGKILL (9) gives 137.
    m_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return m_status;
}

// Lets the server write its port to a file and polls for it, 500 times with 10 ms between, so
// about five seconds. If it throws, m_process is already built and its destructor stops the
// server.
Devsite::Devsite(const std::filesystem::path& dir, const std::vector<std::string>& switches) {
    const auto port_file = dir / "devsite.port";
    std::vector<std::string> args{"--port-file", port_file.string()};
    args.insert(args.end(), switches.begin(), switches.end());
    m_process.emplace(test::built_program("ov-devsite"), args, std::map<std::string, std::string>{},
                      dir / "devsite.out");
    for (int i = 0; i < 500 && m_port == 0; ++i) {
        const std::string text = test::read_file(port_file);
        // The newline shows that the number is complete. Without this check a half-written "41873"
        // could be read as port 41.
        if (!text.empty() && text.back() == '\n')
            m_port = std::stoi(text);
        else
            std::this_thread::sleep_for(10ms);
    }
    if (m_port == 0) throw std::runtime_error("ov-devsite did not start");
}

World::World() {
    std::filesystem::create_directories(data());
}

std::map<std::string, std::string> World::env() const {
    const char* path = std::getenv("PATH");
    return {
        {"PATH", std::string(OV_E2E_DIR) + "/stand-in-browser:" + (path ? path : "/usr/bin:/bin")},
        {"OV_BROWSER_LOG", (m_dir / "browser.log").string()},
        {"OV_BROWSER_MODE", m_browser_mode}};
}

namespace {
std::vector<std::string> shell_args(const World& world, const Devsite& site,
                                    std::vector<std::string> args) {
    std::vector<std::string> all{"--data", world.data().string(), "--url", site.origin()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}
}  // namespace

test::ProgramResult World::run_shell(const Devsite& site, std::vector<std::string> args,
                                     std::chrono::seconds limit) const {
    return test::run_program(test::built_program("ov-shell"),
                             shell_args(*this, site, std::move(args)), env(), limit);
}

// Background can be neither copied nor moved. Returning it as a temporary builds it directly in
// the caller's variable, so one object owns the pid.
Background World::start_shell(const Devsite& site, std::vector<std::string> args) const {
    return Background(test::built_program("ov-shell"), shell_args(*this, site, std::move(args)),
                      env(), m_dir / "shell.out");
}

std::vector<std::string> World::report() const {
    // The last argument turns parse exceptions off: text that is not JSON gives a discarded value,
    // which is no array, and the caller gets the marker line to show in its failure message.
    const auto value = nlohmann::json::parse(test::read_file(data() / "demo.json"), nullptr, false);
    if (!value.is_array()) return {"(demo.json is not a JSON array)"};
    return value.get<std::vector<std::string>>();
}

// Rereads the whole log every 50 ms, so a line written before the call counts too, and a text that
// occurs twice in a run is met by its first occurrence.
bool World::wait_for_log(std::string_view text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : log())
            if (line.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void World::screenshot(const std::string& name) const {
    const auto folder = std::filesystem::path(OV_BINARY_DIR) / "artifacts" / "e2e";
    std::filesystem::create_directories(folder);
    // The exit status is not looked at, so a screenshot that import fails to take does not fail
    // the test.
    test::run_program("/usr/bin/import", {"-window", "root", (folder / (name + ".png")).string()});
}

// Looks only at direct children of the root window, so it counts on a display where no window
// manager wraps windows in frames. True means that the message was sent, not that the window has
// closed; the caller waits for the program's end.
bool request_window_close(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    ::Window root = DefaultRootWindow(display);
    ::Window root_out = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    bool sent = false;
    if (XQueryTree(display, root, &root_out, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && !sent; ++i) {
            char* name = nullptr;
            // Windows without a name are common among the root's children and are passed over.
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            const bool match = title == name;
            XFree(name);
            if (!match) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            // With format 32 Xlib takes the data as longs: the protocol's atom first, then the
            // timestamp.
            event.xclient.data.l[0] =
                static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the X server delivers the event to the client that created
            // the window.
            sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
        }
        XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

std::optional<std::string> stored_token(const Devsite& site) {
    const auto lookup = test::run_program("/usr/bin/secret-tool",
                                          {"lookup", "service", "Oakvale", "account",
                                           "session@127.0.0.1:" + std::to_string(site.port())});
    if (lookup.status != 0 || lookup.out.empty()) return std::nullopt;
    return lookup.out;
}

// One pass in which each line meets at most one expected entry: {A, A} needs two lines A, while
// {A, C} is found in A, B, A, C. On failure the message names the first entry not found after
// those before it.
testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const auto& line : lines)
        if (next < expected.size() && line == expected[next]) ++next;
    if (next == expected.size()) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure()
                   << "missing, in order: \"" << expected[next] << "\"\nlines:\n";
    for (const auto& line : lines)
        failure << "  " << line << "\n";
    return failure;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.starts_with(prefix)) out.push_back(line);
    return out;
}

namespace {

std::string as_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

void expect_update_and_restart(const std::vector<std::string>& lines, const std::string& banner,
                               const std::string& version) {
    // The same line is expected from both starts, so both builds must report 0.33.47 as their own
    // version, whatever release is installed.
    const std::string release = "release " + version + " (signature ok), this app 0.33.47";
    EXPECT_EQ(lines_starting(lines, "ov-shell "), (std::vector<std::string>{banner, banner}));
    const auto assets = lines_starting(lines, "assets: ");
    // The count guards the indexing below. A failed ASSERT leaves only this function, and the
    // calling test goes on.
    ASSERT_EQ(assets.size(), 2u) << as_text(lines);
    EXPECT_TRUE(assets[0].starts_with(
        "assets: 2 listed, 2 checked, 2 downloaded (0 KB), 0 removed, 1 shards fetched, "))
        << assets[0];
    // The second start still checks both files but finds them in place, so it downloads nothing
    // and fetches no shard.
    EXPECT_TRUE(assets[1].starts_with(
        "assets: 2 listed, 2 checked, 0 downloaded (0 KB), 0 removed, 0 shards fetched, "))
        << assets[1];
    const auto apps = lines_starting(lines, "app: ");
    ASSERT_EQ(apps.size(), 3u) << as_text(lines);
    EXPECT_TRUE(apps[0].ends_with(" (" + version + ")")) << apps[0];
    EXPECT_TRUE(apps[1].starts_with("app: installed " + version + " (patch ")) << apps[1];
    EXPECT_EQ(apps[2], "app: up to date");
    // The release line stands on both sides of the restart, which ties one to the old build and
    // the other to the new.
    EXPECT_TRUE(
        in_order(lines, {release, "restarting into the new build", release, "app: up to date"}));
}

}  // namespace ov::e2e
