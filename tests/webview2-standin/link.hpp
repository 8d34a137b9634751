// The link to a test in another process: the record goes there line by line, and event lines
// come back.
#pragma once

namespace ov::webview2_standin {

// Connects to the address that OV_WEBVIEW2_STANDIN names ("127.0.0.1:<port>"), unless it is
// unset or a link is up; takes the failure that OV_WEBVIEW2_STANDIN_FAIL names.
void follow_environment_settings();

}  // namespace ov::webview2_standin
