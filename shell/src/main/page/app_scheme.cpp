/*
 * Maps a request URL to a file built into the executable by reducing it to a bare name and looking
 * that up.
 */
#include "main/page/app_scheme.hpp"

#include "main/page/embedded_files.hpp"

namespace ov {

namespace {

// The URL's path without query or fragment; "/" when the URL has none.
std::string_view url_path(std::string_view url) {
    // The query goes first, so that a "://" or "/" inside it cannot be taken for the URL's own.
    url = url.substr(0, url.find_first_of("?#"));
    const auto scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) {
        const auto path_start = url.find('/', scheme_end + 3);
        if (path_start == std::string_view::npos) return "/";
        url.remove_prefix(path_start);
    }
    return url.empty() ? "/" : url;
}

}  // namespace

platform::SchemeResponse answer_app_request(std::string_view url) {
    std::string_view name = url_path(url);
    // A root URL ends as the empty name, which has its own entry among the embedded files.
    while (name.starts_with('/'))
        name.remove_prefix(1);
    if (const auto* file = find_embedded_file(name))
        return {.status = 200, .content_type = file->content_type, .body = file->bytes};
    return {.status = 404, .content_type = "text/plain", .body = {}};
}

}  // namespace ov
