// The credential store in a private keyring, checked from outside with secret-tool.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>

#include "auth/keyring_credential_store.hpp"
#include "test_support.hpp"

namespace ov {
namespace {

using namespace std::chrono_literals;

// Looks through the directories of PATH in order and returns the first match. If there is none,
// the bare name comes back and running it is left to fail in its own way.
std::filesystem::path on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        // Without a further colon the position is npos, and substr then takes all that is left, so
        // the last directory needs no case of its own.
        const auto candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
        if (std::filesystem::exists(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return name;
}

// Every item of the service, as secret-tool sees them: the item lines on standard output, the
// attribute lines on standard error.
struct KeyringView {
    int items = 0;
    std::vector<std::string> lines;    // "label = ...", "secret = ...", "schema = ..."
    // Collected over all items together, so an attribute shared by two items appears once and
    // nothing tells which item it came from.
    std::set<std::string> attributes;  // "attribute.account = ...", ...
};

KeyringView items_of_service() {
    const auto run =
        test::run_program(on_path("secret-tool"), {"search", "--all", "service", "Oakvale"});
    KeyringView view;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        // Each item opens with a line in square brackets, which is what gets counted. The creation
        // and change times differ from run to run and are left out so that the rest can be
        // compared exactly.
        if (line.starts_with("["))
            ++view.items;
        else if (!line.starts_with("created") && !line.starts_with("modified"))
            view.lines.push_back(line);
    }
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        if (line.starts_with("attribute.")) view.attributes.insert(line);
    return view;
}

std::string repeat(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// CTest gives every test a keyring of its own; run together by hand, each test starts from an
// empty one all the same.
class KeyringStore : public testing::Test {
protected:
    // The store below is a member and is made before this body runs. Clearing an empty keyring is
    // normal here, so the outcome of the command is not looked at.
    KeyringStore() { test::run_program(on_path("secret-tool"), {"clear", "service", "Oakvale"}); }
    std::unique_ptr<CredentialStore> store = make_credential_store();
};

TEST_F(KeyringStore, OneItemWithTheExpectedAttributes) {
    ASSERT_TRUE(store->save_token("https://play.oakvale.example/", "tok-1"));
    const KeyringView view = items_of_service();
    EXPECT_EQ(view.items, 1);
    // The exact set is compared, so an attribute too many fails just as a missing one does.
    EXPECT_EQ(view.attributes, (std::set<std::string>{
                                   "attribute.account = session@play.oakvale.example",
                                   "attribute.service = Oakvale",
                                   "attribute.target = session@play.oakvale.example.Oakvale",
                               }));
    EXPECT_EQ(view.lines,
              (std::vector<std::string>{"label = Oakvale session token", "secret = tok-1",
                                        "schema = org.oakvale.Session"}));
    EXPECT_EQ(store->load_token("https://play.oakvale.example"), "tok-1");
}

TEST_F(KeyringStore, TrailingSlashesShareOneEntryAndASaveOverwrites) {
    const std::vector<std::string> origins = {"https://h.example", "https://h.example/",
                                              "https://h.example///"};
    // Each round saves under one spelling and reads back under all three. After the second save
    // all of them have to give "tok-1", which shows that the first value was replaced and not
    // joined by another item.
    for (std::size_t i = 0; i < origins.size(); ++i) {
        ASSERT_TRUE(store->save_token(origins[i], "tok-" + std::to_string(i)));
        for (const auto& origin : origins)
            EXPECT_EQ(store->load_token(origin), "tok-" + std::to_string(i)) << origin;
    }
    EXPECT_EQ(items_of_service().items, 1);
    // Another origin keeps its own entry.
    ASSERT_TRUE(store->save_token("oakvale.example:8080//", "other"));
    const KeyringView view = items_of_service();
    EXPECT_EQ(view.items, 2);
    // An origin without a scheme works too: its trailing slashes go, and the port stays part of
    // the account name.
    EXPECT_TRUE(view.attributes.contains("attribute.account = session@oakvale.example:8080"));
    EXPECT_EQ(store->load_token("https://h.example"), "tok-2");
    EXPECT_EQ(store->load_token("oakvale.example:8080"), "other");
}

TEST_F(KeyringStore, TokenLimitInUtf16CodeUnits) {
    const std::string site = "https://h.example";
    // 600 emoji of two units each make 1200, and 80 letters bring it to 1280. In bytes this is
    // 2480, so a limit counted in bytes would refuse it.
    const std::string at_limit = repeat("\xF0\x9F\x98\x80", 600) + std::string(80, 'a');  // 1280
    ASSERT_TRUE(store->save_token(site, at_limit));
    EXPECT_EQ(store->load_token(site), at_limit);
    const auto refused = store->save_token(site, at_limit + "a");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().long_form().starts_with("keyring: save the session: "))
        << refused.error().long_form();
    EXPECT_EQ(store->load_token(site), at_limit);  // nothing was written
}

TEST_F(KeyringStore, EmptyValueAndDeletion) {
    const std::string site = "https://h.example";
    store->delete_token(site);  // nothing stored: silent
    EXPECT_EQ(items_of_service().items, 0);
    // An empty token is written as a real item, yet reads back as no token, so the item count and
    // the loaded value disagree on purpose.
    ASSERT_TRUE(store->save_token(site, ""));
    EXPECT_EQ(items_of_service().items, 1);
    EXPECT_EQ(store->load_token(site), std::nullopt);
    ASSERT_TRUE(store->save_token(site, "tok"));
    ASSERT_TRUE(store->save_token("https://other.example", "kept"));
    // The added slash must not matter, and only this site's item may go; the other origin keeps
    // its token.
    store->delete_token(site + "/");
    EXPECT_EQ(store->load_token(site), std::nullopt);
    EXPECT_EQ(store->load_token("https://other.example"), "kept");
    EXPECT_EQ(items_of_service().items, 1);
}

// Locking holds for the whole keyring, so this test runs again in a keyring of its own, where
// nothing after it needs the keyring unlocked.
TEST(KeyringLocked, NoTokenAndNoPrompt) {
    // The first pass runs this same test binary again under the keyring script, limited to this
    // one test. The variable marks the second pass, which goes on to the real checks; without it
    // each run would start another.
    if (std::getenv("OV_LOCKED_KEYRING_RUN") == nullptr) {
        const auto run =
            test::run_program(std::filesystem::path(OV_SOURCE_DIR) / "scripts" / "with-keyring",
                              {std::filesystem::read_symlink("/proc/self/exe").string(),
                               "--gtest_filter=KeyringLocked.NoTokenAndNoPrompt"},
                              {{"OV_LOCKED_KEYRING_RUN", "1"}});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return;
    }
    const std::string site = "https://h.example";
    const auto store = make_credential_store();
    ASSERT_TRUE(store->save_token(site, "tok"));
    // Locking comes after the save, because the item has to be written while the keyring is still
    // open.
    const auto lock = test::run_program(
        on_path("dbus-send"), {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                               "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                               "array:objpath:/org/freedesktop/secrets/collection/login"});
    ASSERT_EQ(lock.status, 0) << lock.err;

    // A password prompt would wait for an answer that nobody gives, so the time limit is what
    // shows that none was waited for.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store->load_token(site), std::nullopt);
    const auto saved = store->save_token(site, "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().long_form(),
              "keyring: save the session: the default keyring is locked");
    store->delete_token(site);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The search lists a locked item as well, so this shows that the delete left it in place.
    EXPECT_EQ(items_of_service().items, 1);  // still there, locked
}

// Load, save and delete on the session bus at that address: all must give up at once, with no
// token and the save error.
std::string use_store_on_bus(const std::string& address) {
    // Set before the store is made, so that the first connection of this process goes to the given
    // address.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto store = make_credential_store();
    const auto token = store->load_token("https://h.example");
    const auto saved = store->save_token("https://h.example", "tok");
    store->delete_token("https://h.example");
    const auto took = std::chrono::steady_clock::now() - start;
    // Everything is put on one line for the parent to match, such as "no token, keyring: save the
    // session: ...". A slow run adds ", too slow" at the end, and the expected pattern allows no
    // comma there.
    return (token ? "token" : "no token") + std::string(", ") +
           (saved ? "saved" : saved.error().long_form()) + (took < 8s ? "" : ", too slow");
}

// The address of a session bus of our own with nothing on it, and the id of its process.
std::pair<std::string, std::string> start_bare_bus(const test::TempDir& dir) {
    // The policy lets any client connect and talk, but no service directories are listed, so the
    // bus cannot start a secret service on demand. The socket is made inside the temporary folder.
    test::write_file(dir / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + dir.path().string() +
                                           R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // With --fork the command returns while the bus runs on in the background. The address and the
    // process id both go to standard output, in that order, and are read as two lines. If the bus
    // did not start, both strings stay empty.
    const auto bus = test::run_program(on_path("dbus-daemon"),
                                       {"--config-file=" + (dir / "bus.conf").string(), "--fork",
                                        "--print-address=1", "--print-pid=1", "--nosyslog"});
    std::istringstream lines(bus.out);
    std::string address, pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    return {address, pid};
}

// Each runs in a child process of its own (a fresh process has not met any session bus yet)
// and reports on standard error.
[[noreturn]] void use_store_without_bus() {
    // Nothing listens at this path, so connecting itself fails, whereas on the bare bus the
    // connection works and only the service is absent.
    std::fputs(use_store_on_bus("unix:path=/nonexistent/ov-bus").c_str(), stderr);
    std::exit(0);
}

[[noreturn]] void use_store_on_bare_bus() {
    // Stays as it is when no address came back, and then does not match the expected pattern, so
    // the test fails with a readable reason.
    std::string report = "no bus started";
    {
        // The inner block matters: std::exit does not destroy local objects, so the temporary
        // folder has to go out of scope before it is called.
        test::TempDir dir;
        const auto [address, pid] = start_bare_bus(dir);
        if (!address.empty()) report = use_store_on_bus(address);
        // The forked bus would outlive this process, so it is ended by its id once the store has
        // been used.
        if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
    }
    std::fputs(report.c_str(), stderr);
    std::exit(0);
}

TEST(NoSecretService, NoTokenAtOnce) {
    // In this style the child starts the test binary afresh instead of continuing a copy of this
    // process, so no earlier bus connection is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One pattern serves both cases: the last cause may differ between them, but it has to be
    // there and may contain no comma.
    const std::string expected =
        "^no token, keyring: save the session: cannot reach the Secret Service: [^,]+$";
    EXPECT_EXIT(use_store_without_bus(), testing::ExitedWithCode(0), expected);
    EXPECT_EXIT(use_store_on_bare_bus(), testing::ExitedWithCode(0), expected);
}

}  // namespace
}  // namespace ov
