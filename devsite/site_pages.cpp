/*
 * Builds complete HTML pages as strings, with no I/O and no state kept between calls. The three
 * page functions each assemble a body and pass it through one shared frame, which adds the head,
 * the style and the closing tags. Escaping happens while the body is assembled, because the frame
 * inserts what it is given unchanged. The login form leads the browser to the continue route,
 * while the start page carries a script that talks to the shell and to the logout and delete
 * routes.
 */
#include "site_pages.hpp"

namespace ov::devsite {

namespace {

// Embedded in each page, so that a page needs no second request for a stylesheet.
constexpr std::string_view STYLE = R"(<style>
  html, body { margin: 0; background: #101114; color: #eceeef; font: 16px/1.5 sans-serif; }
  main { max-width: 560px; margin: 64px auto; padding: 0 24px; }
  h1 { font-size: 40px; letter-spacing: .04em; text-transform: uppercase; margin: 0 0 16px; }
  button, input { font: inherit; padding: 8px 16px; margin: 4px 8px 4px 0; }
  button { background: #e85814; color: #0b0d10; border: 0; cursor: pointer; }
  button.quiet { background: transparent; color: #eceeef; border: 1px solid #eceeef; }
  .dim { color: rgba(236, 238, 239, .72); }
  pre { background: #1b1d22; padding: 12px; min-height: 3em; white-space: pre-wrap; }
</style>)";

// Title and body go in as raw HTML. A caller must pass fixed text or run the text through
// html_escape first.
std::string document(std::string_view title, std::string_view body) {
    std::string page =
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    page += title;
    page += "</title>\n";
    page += STYLE;
    page += "\n</head>\n<body>\n<main>\n";
    page += body;
    page += "\n</main>\n</body>\n</html>\n";
    return page;
}

}  // namespace

// Makes one pass over the input, so an ampersand it has just written is never escaped again: "<&"
// becomes "&lt;&amp;". Both kinds of quotes are replaced, which makes the result usable inside
// attribute values as well as in text. Bytes of multi-byte UTF-8 characters fall through to the
// default case unchanged.
std::string html_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string login_page(int app_port, const std::string& challenge, bool join) {
    std::string body =
        "<h1>Oakvale</h1>\n<p class=\"dim\">Test identity provider of the development site.</p>\n";
    body += "<form method=\"get\" action=\"/api/auth/login/continue\">\n";
    // Submitting a GET form replaces the query of the address, so the port and the challenge must
    // travel as hidden fields to reach the continue route.
    body += "<input type=\"hidden\" name=\"app\" value=\"" + std::to_string(app_port) + "\">\n";
    body += "<input type=\"hidden\" name=\"ch\" value=\"" + html_escape(challenge) + "\">\n";
    if (join) body += "<input type=\"hidden\" name=\"join\" value=\"1\">\n";
    body +=
        "<label>Player name <input name=\"name\" value=\"Player\" maxlength=\"32\" required "
        "autofocus></label>\n";
    body += join ? "<button id=\"continue\">Create the account</button>\n"
                 : "<button id=\"continue\">Continue</button>\n";
    // The browser sends cancel=1 only when this button is the one pressed. Without formnovalidate,
    // the required name field would block cancelling with an empty name.
    body +=
        "<button class=\"quiet\" id=\"cancel\" name=\"cancel\" value=\"1\" "
        "formnovalidate>Cancel</button>\n";
    body += "</form>";
    return document("Log in - Oakvale", body);
}

std::string start_page(const std::optional<std::string>& player) {
    std::string body = "<h1>Oakvale</h1>\n";
    // The player name was typed by a user, so it is escaped before it enters the markup.
    body += player
                ? "<p id=\"who\">Logged in as <b id=\"name\">" + html_escape(*player) + "</b></p>\n"
                : std::string("<p id=\"who\">Nobody is logged in.</p>\n");
    // This part is fixed text with no server values in it, so it needs no escaping. The script
    // writes through textContent, so event details and error texts show as plain text and are not
    // parsed as HTML. Without window.ovNative the page still works in an ordinary browser: Play
    // then just adds a line to the event list.
    body += R"(<p class="dim" id="shell"></p>
<button id="play">Play</button>
<button class="quiet" id="logout">Log out</button>
<button class="quiet" id="delete">Delete account</button>
<p class="dim">Events from the shell:</p>
<pre id="events"></pre>
<script>
  const events = document.getElementById('events');
  const note = (text) => { events.textContent += text + '\n'; };
  const native = window.ovNative;
  document.getElementById('shell').textContent = native
    ? 'Inside ov-shell ' + native.version + ' (' + native.platform + ')' +
      (native.mustUpdate ? ': an update is required' : '') + (native.game ? ', game view on' : '')
    : 'Not inside the shell.';
  document.getElementById('play').onclick = () => {
    if (native) native.play({mode: 'duel'}); else note('play: not inside the shell');
  };
  const post = (route) => fetch(route, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'})
    .then((r) => note(route + ': ' + r.status)).catch((e) => note(route + ': ' + e));
  document.getElementById('logout').onclick = () => post('/api/auth/logout/');
  document.getElementById('delete').onclick = () => post('/api/auth/delete/');
  window.addEventListener('ov-native', (e) => note(JSON.stringify(e.detail)));
</script>)";
    return document("Oakvale", body);
}

std::string message_page(std::string_view title, std::string_view text) {
    // The title is escaped twice over, once for the head and once for the heading, because each
    // use places it in the markup separately.
    return document(html_escape(title),
                    "<h1>" + html_escape(title) + "</h1>\n<p>" + html_escape(text) + "</p>");
}

}  // namespace ov::devsite
