#include <gtest/gtest.h>

#include "shell_harness.hpp"

namespace ov::test {
namespace {

using Strings = std::vector<std::string>;

// The leading window.ovNative test makes the script do nothing on a page without that object.
const std::string TICKET_REQUEST = "window.ovNative && window.ovNative._ticket(1)";

// Builds the text that RecordingGameView::start records. The ticket and opts must already be in
// compact_json form, because the recorder writes them that way and the texts are compared exactly.
std::string started_with(const ShellHarness& shell, const std::string& ticket,
                         const std::string& opts) {
    return "start: ticket " + ticket + " opts " + opts + " assets " +
           (shell.dir / "assets").string();
}

// The status must be the integer 200: 200.0 and "200" both end in a ticket-error that echoes the
// status as it came, and a missing status is reported as null. With opts {"test":true} the game
// view starts even on status 0, but the error body is then not taken for a ticket and start
// receives null. The string "true", or the object wrapped in an array, does not make a test.
TEST(PlayMessages, TheTicketAnswerStartsTheGameViewOnlyFor200OrATest) {
    const struct {
        const char* opts;    // the play request's "opts" member, as JSON
        const char* ticket;  // the ticket message
        const char* line;
        const char* error_script;  // empty when the game view starts
        const char* ticket_given;  // what start receives as the ticket
    } cases[] = {
        {"{}", R"({"t":"ticket","id":7,"status":200,"body":{"ticket":"abc","z":[1]}})",
         "ticket: status 200 ok", "", R"({"ticket":"abc","z":[1]})"},
        {"{}", R"({"t":"ticket","status":200})", "ticket: status 200 ok", "", "null"},
        {"{}", R"({"t":"ticket","status":200.0,"body":{"ticket":"abc"}})",
         R"(ticket: status 200.0 {"ticket":"abc"})",
         "window.ovNative._emit({t:'ticket-error',status:200.0})", ""},
        {"{}", R"({"t":"ticket","status":"200","body":{"ticket":"abc"}})",
         R"(ticket: status "200" {"ticket":"abc"})",
         R"(window.ovNative._emit({t:'ticket-error',status:"200"}))", ""},
        {"{}", R"({"t":"ticket"})", "ticket: status null null",
         "window.ovNative._emit({t:'ticket-error',status:null})", ""},
        {"{}", R"({"t":"ticket","status":403,"body":{"error":"no"}})",
         R"(ticket: status 403 {"error":"no"})",
         "window.ovNative._emit({t:'ticket-error',status:403})", ""},
        {R"({"test":true})", R"({"t":"ticket","status":0,"body":{"error":"offline"}})",
         R"(ticket: status 0 {"error":"offline"})", "", "null"},
        {R"({"test":true})", R"({"t":"ticket","status":200,"body":{"ticket":"abc"}})",
         "ticket: status 200 ok", "", R"({"ticket":"abc"})"},
        {R"({"test":"true"})", R"({"t":"ticket","status":0,"body":null})", "ticket: status 0 null",
         "window.ovNative._emit({t:'ticket-error',status:0})", ""},
        {R"([{"test":true}])", R"({"t":"ticket","status":0})", "ticket: status 0 null",
         "window.ovNative._emit({t:'ticket-error',status:0})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.opts) + " " + c.ticket);
        // Calls and log lines pile up in a harness, so each row needs a fresh one.
        ShellHarness shell;
        shell.enter_site();
        // The opts text is pasted in as raw JSON, which lets a row send an array as well as an
        // object.
        shell.page(std::string(R"({"t":"play","opts":)") + c.opts + "}");
        shell.page(c.ticket);

        EXPECT_EQ(shell.state->log_lines.front(), c.line);
        // A refused ticket uses up the pending play too, so trying again takes a new play message.
        EXPECT_FALSE(shell.state->pending_play.has_value());
        if (*c.error_script != '\0') {
            EXPECT_EQ(shell.web_view.scripts(), (Strings{TICKET_REQUEST, c.error_script}));
            EXPECT_TRUE(shell.game_view.calls.empty());
            EXPECT_FALSE(shell.state->game_view_on);
            EXPECT_EQ(shell.state->log_lines.size(), 1u);
            continue;
        }
        EXPECT_EQ(shell.game_view.calls,
                  Strings{started_with(shell, c.ticket_given, compact_json(Json::parse(c.opts)))});
        // The full list also shows that no ticket-error script ran.
        EXPECT_EQ(shell.web_view.calls, (Strings{"script: " + TICKET_REQUEST, "visible: false"}));
        EXPECT_EQ(shell.window.calls, (Strings{"focus", "redraw"}));
        EXPECT_TRUE(shell.state->game_view_on);
        EXPECT_EQ(shell.state->log_lines.back(), "game view: started (menus hidden)");
    }
}

// The latest play wins: the pending opts go from level 1 to null to level 2, and level 2 starts.
// Three tickets are requested, yet the first answer uses up the play, so the second finds none and
// adds no log line.
TEST(PlayMessages, ASecondPlayReplacesThePendingOneAndOneTicketStartsOneGameView) {
    ShellHarness shell;
    shell.enter_site();
    shell.page(R"({"t":"play","opts":{"level":1}})");
    shell.page(R"({"t":"play"})");
    // A play without opts is still pending: the optional holds a JSON null, which is not the same
    // as an empty optional.
    EXPECT_EQ(shell.state->pending_play, Json(nullptr));
    shell.page(R"({"t":"play","opts":{"level":2}})");
    shell.page(R"({"t":"ticket","status":200,"body":{}})");
    shell.page(R"({"t":"ticket","status":200,"body":{}})");

    EXPECT_EQ(shell.web_view.scripts(), (Strings{TICKET_REQUEST, TICKET_REQUEST, TICKET_REQUEST}));
    EXPECT_EQ(shell.game_view.calls, Strings{started_with(shell, "{}", R"({"level":2})")});
    EXPECT_EQ(shell.state->log_lines,
              (Strings{"ticket: status 200 ok", "game view: started (menus hidden)"}));
}

// Each row breaks one of the three conditions and keeps the other two, so a drop can be put down
// to that one.
TEST(PlayMessages, PlayIsDroppedWhenGameOffShowingOrLoggedOut) {
    const struct {
        const char* what;
        bool game, logged_in, showing;
    } cases[] = {
        {"game view off", false, true, false},
        {"not logged in", true, false, false},
        {"game view showing", true, true, true},
    };
    for (const auto& c : cases) {
        // The game switch goes in through the options because the harness passes it to the state's
        // setup; the other two are state fields set afterwards.
        ShellHarness shell({.game = c.game});
        shell.state->logged_in = c.logged_in;
        shell.state->game_view_on = c.showing;
        shell.page(R"({"t":"play","opts":{}})");
        EXPECT_FALSE(shell.state->pending_play.has_value()) << c.what;
        EXPECT_TRUE(shell.web_view.calls.empty()) << c.what;
    }
}

// The site is entered and the status is 200, so the missing play is what causes the drop.
TEST(PlayMessages, ATicketWithoutAPendingPlayIsDropped) {
    ShellHarness shell;
    shell.enter_site();
    shell.page(R"({"t":"ticket","status":200,"body":{"ticket":"abc"}})");
    EXPECT_TRUE(shell.state->log_lines.empty());
    EXPECT_TRUE(shell.web_view.calls.empty());
    EXPECT_TRUE(shell.game_view.calls.empty());
}

TEST(PlayMessages, AGameViewThatCannotStartIsLoggedOnlyAndTheWebViewComesBack) {
    ShellHarness shell;
    shell.enter_site();
    shell.game_view.start_error = Error("presenter", Error("no display"));
    shell.page(R"({"t":"play","opts":{}})");
    shell.page(R"({"t":"ticket","status":200,"body":{}})");

    EXPECT_FALSE(shell.state->game_view_on);
    // The web view is hidden before the start is tried, so a failure has to show it again.
    EXPECT_EQ(shell.web_view.calls,
              (Strings{"script: " + TICKET_REQUEST, "visible: false", "visible: true"}));
    EXPECT_EQ(shell.state->log_lines, Strings{"ticket: status 200 ok"});
    // The failure reaches the log file but not log_lines. The nested error is written as outer
    // text, colon, inner text.
    EXPECT_EQ(shell.log_file_lines(),
              (Strings{"ticket: status 200 ok", "game view: presenter: no display"}));
    EXPECT_TRUE(shell.window.calls.empty());
}

TEST(Commands, EndStopsTheGameViewOnlyWhileItShows) {
    ShellHarness shell;
    shell.enter_site();
    shell.send(Command{"end"});
    EXPECT_TRUE(shell.game_view.calls.empty());
    EXPECT_TRUE(shell.web_view.calls.empty());
    EXPECT_TRUE(shell.state->log_lines.empty());

    shell.page(R"({"t":"play","opts":{}})");
    shell.page(R"({"t":"ticket","status":200,"body":{}})");
    // Drops the calls made while starting, so that the list compared below holds those of the end
    // command alone.
    shell.web_view.calls.clear();
    shell.send(Command{"end"});
    // The second end finds the game view off and must add neither a stop nor a script.
    shell.send(Command{"end"});
    EXPECT_FALSE(shell.state->game_view_on);
    EXPECT_EQ(shell.game_view.calls.back(), "stop");
    EXPECT_EQ(std::ranges::count(shell.game_view.calls, "stop"), 1);
    // The web view is visible again before the page is told of the game's end.
    EXPECT_EQ(shell.web_view.calls,
              (Strings{"visible: true", "script: window.ovNative._emit({t:'game-end'})"}));
    EXPECT_EQ(shell.state->log_lines.back(), "game view: stopped (menus back)");

    // Back on the site, a new play is accepted again.
    shell.page(R"({"t":"play","opts":{}})");
    EXPECT_TRUE(shell.state->pending_play.has_value());
}

}  // namespace
}  // namespace ov::test
