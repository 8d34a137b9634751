#pragma once
// Typed reading of simdjson's DOM for the release description and manifest shards: every
// error names the member it is about ("assets.shards.a.sha256", "files[2][1]").

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace ov::json {

using Element = simdjson::dom::element;

// Where a value sits in the document: a chain of frames on the stack, rendered only for errors.
struct Path {
    const Path* parent = nullptr;
    std::string_view name;  // a member name, unless this is an array element
    std::size_t index = 0;
    bool is_element = false;

    Path member(std::string_view member_name) const { return {this, member_name, 0, false}; }
    Path element(std::size_t element_index) const { return {this, {}, element_index, true}; }
    // "assets.shards.a", "files[2][1]"; empty for the document itself.
    std::string text() const;
    // "member "assets.base"", "element "files[2]"", or "the document".
    std::string describe() const;
};

// Parses one whole JSON document; anything but whitespace after it is an error. `padded`:
// SIMDJSON_PADDING bytes after the text may be read, so the parser need not copy the text.
Result<Element> parse_document(simdjson::dom::parser& parser, std::string_view text,
                               bool padded = false);

Result<simdjson::dom::object> as_object(Element value, const Path& path);
Result<simdjson::dom::array> as_array(Element value, const Path& path);
Result<std::string_view> as_string(Element value, const Path& path);
// A JSON integer in the unsigned 64-bit range: no fraction, exponent or minus sign.
Result<std::uint64_t> as_u64(Element value, const Path& path);

Error missing_member(const Path& path);
Error duplicate_member(const Path& path);

// The listed members of an object, in the order of `names`, each absent or given once: a
// listed member given twice is an error. Members not listed are ignored.
template <std::size_t N>
using Members = std::array<std::optional<Element>, N>;

template <std::size_t N>
Result<Members<N>> members(Element value, const Path& path,
                           const std::array<std::string_view, N>& names) {
    auto object = as_object(value, path);
    if (!object) return fail(std::move(object).error());
    Members<N> found;
    for (const auto field : *object) {
        for (std::size_t i = 0; i < N; ++i) {
            if (field.key != names[i]) continue;
            if (found[i]) return fail(duplicate_member(path.member(names[i])));
            found[i] = field.value;
        }
    }
    return found;
}

// The value of a member that must be present.
inline Result<Element> required(const std::optional<Element>& value, const Path& path) {
    if (!value) return fail(missing_member(path));
    return *value;
}

// Reads a member into `out` with `read` (Element, Path → Result<T>); returns the error, if
// any. An absent member is an error when required, else leaves `out` as it is.
enum class Need { required, optional };

template <class T, class Read>
std::optional<Error> read_member(const std::optional<Element>& value, const Path& path, T& out,
                                 Need need, Read read) {
    if (!value) {
        if (need == Need::required) return missing_member(path);
        return std::nullopt;
    }
    auto result = read(*value, path);
    if (!result) return std::move(result).error();
    out = T(std::move(*result));
    return std::nullopt;
}

inline std::optional<Error> read_string(const std::optional<Element>& value, const Path& path,
                                        std::string& out, Need need = Need::required) {
    return read_member(value, path, out, need, as_string);
}

inline std::optional<Error> read_u64(const std::optional<Element>& value, const Path& path,
                                     std::uint64_t& out, Need need = Need::required) {
    return read_member(value, path, out, need, as_u64);
}

}  // namespace ov::json
