#pragma once

#include <httplib.h>

#include "devsite_options.hpp"
#include "site_state.hpp"

namespace ov::devsite {

// Installs the site's routes (login, app authentication, hand-off, start page, who-is-logged-in,
// play tickets, logout, delete) and the static channel on the server.
void install_routes(httplib::Server& server, SiteState& state, const Options& options);

}  // namespace ov::devsite
