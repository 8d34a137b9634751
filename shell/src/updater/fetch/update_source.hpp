#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "updater/fetch/http_agent.hpp"

namespace ov {

// Where the release, builds, patches, shards and assets come from: keys are relative paths
// with "/" separators below one base.
namespace source {
struct Http {
    std::string base_url;              // always ends in "/"
    std::shared_ptr<HttpAgent> agent;  // shared by copies of this source
};
struct Folder {
    std::filesystem::path path;  // may be empty: the working directory
};
}  // namespace source
using UpdateSource = std::variant<source::Http, source::Folder>;

// "http://" (more than 6 characters) or "https://" (more than 7) is an HTTP base, given a
// trailing "/" when it lacks one; anything else is a folder, with a leading "file:" dropped.
Result<UpdateSource> open_source(std::string_view base);

// A key may be fetched unless it contains "..": "bad key {key}". Every way of fetching asks
// this first, before anything is read or requested.
Result<void> check_key(std::string_view key);

// The file a checked key names below a folder. A leading "/" in a key is a separator like any
// other: the file stays below the folder.
std::filesystem::path folder_file(const std::filesystem::path& folder, std::string_view key);

// The address of a key below an HTTP base: each byte that may not stand as it is in a URL's
// path (a space, "%", "?", "#", anything outside ASCII, ...) is percent-encoded; "/" and the
// characters a path may hold stay as they are.
std::string key_url(std::string_view base_url, std::string_view key);

// The exact stored bytes of a key. Errors: "bad key {key}" (a key containing ".."; nothing is
// read), "read {path}: ..." for a folder, "GET {url}: ..." for HTTP (transport failure or a
// status of 400 or more), or the read error alone when a body fails midway.
Result<std::string> fetch(const UpdateSource& source, std::string_view key);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace ov
