/*
 * Fetches a track's release description and its signature from one source, checks the signature
 * over the fetched bytes and only then parses them. The first step that fails ends the call with
 * its error.
 */
#include <algorithm>
#include <string>

#include "core/build_info.hpp"
#include "updater/release/release.hpp"
#include "updater/release/signature.hpp"

namespace ov {

namespace {

bool is_track_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

Result<Release> fetch_release(const UpdateSource& source, std::string_view track) {
    // No "/" or "." gets through, so the track cannot add folder levels to the key.
    if (!std::ranges::all_of(track, is_track_char)) return fail("bad track " + std::string(track));
    const std::string key = "native/" + std::string(track) + "/release.json";
    auto description = fetch(source, key);
    if (!description) return fail(std::move(description).error());
    auto signature = fetch(source, key + ".sig");
    if (!signature) return fail(std::move(signature).error());
    // Nothing of the description is read before its signature has been checked.
    if (auto verified = verify_release_signature(RELEASE_KEY, *signature, *description); !verified)
        return fail(std::move(verified).error());
    return parse_release(*description);
}

}  // namespace ov
