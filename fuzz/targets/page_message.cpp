// Page messages, through the state machine's own entry point for them (a PageMessage event),
// with the recording stand-ins of the state machine's tests for the window, the web view, the
// game view and the credential store, and session operations that end at once. Each input is up
// to eight messages (split at the part separator), sent one after another to a shell that is
// logged in and shows the site.
//
// Properties: a message that the strict reference parser refuses leaves no trace (no call to the
// web view, the window or the game view, no log line, still logged in as before).
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "shell_harness.hpp"

namespace {

ov::test::HarnessOptions options() {
    ov::test::HarnessOptions harness;
    harness.ops.renew_session = [](const std::string&, const std::string&) {
        return ov::RenewOutcome(ov::RenewFailed{"no site in the fuzz target"});
    };
    harness.ops.browser_login = [](const std::string&, bool, const ov::CancelFlag&,
                                   const std::function<void(const std::string&)>&) {
        return ov::Result<ov::AppSession>(ov::fail("cancelled"));
    };
    return harness;
}

struct Trace {
    std::size_t web_view, window, game_view, log_lines;
    bool logged_in;
    bool operator==(const Trace&) const = default;
};

Trace trace_of(const ov::test::ShellHarness& shell) {
    return {shell.web_view.calls.size(), shell.window.calls.size(), shell.game_view.calls.size(),
            shell.state->log_lines.size(), shell.state->logged_in};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::test::ShellHarness shell(options());
    shell.enter_site();
    for (const std::string_view message : ov::fuzz::split_parts(ov::fuzz::as_text(data, size), 8)) {
        const Trace before = trace_of(shell);
        shell.page(std::string(message));
        if (ov::fuzz::strict_json(message) == ov::fuzz::StrictJson::invalid)
            OV_FUZZ_CHECK(trace_of(shell) == before);
    }
    return 0;
}
