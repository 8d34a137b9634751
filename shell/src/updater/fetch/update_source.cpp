/*
 * Turns a base text into a source and reads the bytes of one key from it, over HTTP or from a
 * folder. open_source decides the kind once; fetch then checks the key and lets std::visit pick
 * the fetch_from overload for that kind. Both overloads join base and key into the location they
 * read.
 */
#include "updater/fetch/update_source.hpp"

#include <utility>

#include "core/utf8_path.hpp"
#include "platform/files.hpp"

namespace ov {

namespace {

Result<std::string> fetch_from(const source::Folder& folder, std::string_view key) {
    const auto file = folder_file(folder.path, key);
    return with_context(platform::read_whole_file(file), "read " + utf8_of(file));
}

// What a URL's path holds unencoded: unreserved characters, sub-delimiters, ":", "@" and "/".
bool stays_in_path(char c) {
    // "%" is not listed, so a key is taken as unencoded text: "a%20b" becomes "a%2520b".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

Result<std::string> fetch_from(const source::Http& http, std::string_view key) {
    const std::string url = key_url(http.base_url, key);
    if (!http.agent) return fail(Error("no HTTP agent").with_context("GET " + url));
    HttpRequest request;
    request.url = url;
    auto response = http.agent->send(request);
    if (!response) {
        // Once the body has begun, its read error stands alone.
        if (response.error().in_body) return fail(std::move(response.error().error));
        return fail(std::move(response.error().error).with_context("GET " + url));
    }
    if (response->status >= 400)
        return fail(http_status_error(response->status).with_context("GET " + url));
    // The body is a member of the response, so without std::move the return would copy it.
    return std::move(response->body);
}

}  // namespace

Result<UpdateSource> open_source(std::string_view base) {
    const bool http = (base.size() > 6 && base.starts_with("http://")) ||
                      (base.size() > 7 && base.starts_with("https://"));
    if (http) {
        auto agent = make_agent();
        if (!agent) return fail(std::move(agent).error());
        std::string base_url(base);
        // key_url appends the key directly, so the base must end in the separator.
        if (!base_url.ends_with('/')) base_url += '/';
        return source::Http{std::move(base_url), std::move(*agent)};
    }
    if (base.starts_with("file:")) base.remove_prefix(5);
    return source::Folder{path_from_utf8(base)};
}

Result<void> check_key(std::string_view key) {
    // A plain substring test: "a..b" is refused along with "../a".
    if (key.find("..") != std::string_view::npos) return fail("bad key " + std::string(key));
    return {};
}

std::string key_url(std::string_view base_url, std::string_view key) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url(base_url);
    url.reserve(base_url.size() + key.size());
    for (const char c : key) {
        if (stays_in_path(c)) {
            url += c;
            continue;
        }
        // Where char is signed, a byte above 0x7F would shift to a negative index into HEX. The
        // byte 0xC3 has the halves 12 and 3 and becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        url += '%';
        url += HEX[byte >> 4];
        url += HEX[byte & 0xf];
    }
    return url;
}

std::filesystem::path folder_file(const std::filesystem::path& folder, std::string_view key) {
    // relative_path drops the root of the key; joined with an absolute path, the folder would be
    // replaced. "/a/b" below "data" gives "data/a/b".
    return folder / path_from_utf8(key).relative_path();
}

Result<std::string> fetch(const UpdateSource& source, std::string_view key) {
    if (auto checked = check_key(key); !checked) return fail(std::move(checked).error());
    return std::visit([key](const auto& from) { return fetch_from(from, key); }, source);
}

}  // namespace ov
