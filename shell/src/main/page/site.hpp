#pragma once

#include <string>
#include <string_view>

namespace ov {

// The site origin: the configured URL with every trailing "/" removed.
std::string site_origin(std::string_view url);

// Host and port of the site: the text after the first "://" (empty when there is none), up to
// the next "://" and cut before its first "/".
std::string site_host(std::string_view site);

// The site host as a browser writes location.host for the site's pages: for an http(s) origin
// the host in lower case, with the port only when it is not the scheme's default (so
// "http://H:80" gives "h"); for anything else site_host's text.
std::string browser_site_host(std::string_view site);

// The site origin as a browser writes location.origin for the site's pages: scheme, "://" and
// browser_site_host for an http(s) origin ("HTTPS://H:443/" gives "https://h"); empty for
// anything else, which no page's location.origin is, since only an http(s) origin is ever the
// site.
std::string browser_site_origin(std::string_view site);

}  // namespace ov
