#include "updater/release/json_members.hpp"

#include <fmt/format.h>

#include <new>
#include <optional>
#include <string>

namespace ov::json {

namespace {

Error not_a(const Path& path, std::string_view what) {
    return Error(fmt::format("{} is not {}", path.describe(), what));
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// simdjson's DOM stores the number -0 as the integer 0, which would then pass as an unsigned
// size. Outside strings a "-" is only ever the sign of a number or of its exponent, and "-0"
// not followed by a digit can be spelt "-1" there without making any text valid or invalid
// JSON that was not so before, nor an integer of a fraction or the reverse. The copy that this
// returns (only when the text holds such a "-0") reads as the original, except that each -0
// is refused where an unsigned integer is read, as -1 is.
std::optional<std::string> with_negative_zero_spelt_minus_one(std::string_view text) {
    if (text.find("-0") == std::string_view::npos) return std::nullopt;
    std::optional<std::string> copy;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        while (next < text.size() && text[next] != '"' && text[next] != '-')
            ++next;
        if (next == text.size()) break;
        if (text[next] == '-') {
            if (next + 1 < text.size() && text[next + 1] == '0' &&
                (next + 2 == text.size() || !is_digit(text[next + 2]))) {
                if (!copy) copy.emplace(text);
                (*copy)[next + 1] = '1';
            }
            at = next + 1;
            continue;
        }
        // A string: its end is the next quote not escaped by an odd run of backslashes.
        std::size_t end = next;
        for (;;) {
            end = text.find('"', end + 1);
            if (end == std::string_view::npos) return copy;
            std::size_t backslashes = 0;
            while (text[end - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) break;
        }
        at = end + 1;
    }
    return copy;
}

}  // namespace

std::string Path::text() const {
    std::string prefix = parent != nullptr ? parent->text() : std::string();
    if (is_element) return fmt::format("{}[{}]", prefix, index);
    if (name.empty() && parent == nullptr) return prefix;
    return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
}

std::string Path::describe() const {
    if (parent == nullptr && !is_element) return "the document";
    return fmt::format("{} \"{}\"", is_element ? "element" : "member", text());
}

Result<Element> parse_document(simdjson::dom::parser& parser, std::string_view text, bool padded) {
    const auto failed = [](simdjson::error_code code) {
        return fail(fmt::format("invalid JSON: {}", simdjson::error_message(code)));
    };
    std::optional<std::string> respelt;
    try {
        respelt = with_negative_zero_spelt_minus_one(text);
    } catch (const std::bad_alloc&) {
        return failed(simdjson::MEMALLOC);  // as the parser's own copy would fail
    }
    if (respelt) text = *respelt;
    // Unless the caller's text is padded, the parser copies the text into a padded buffer of its
    // own (realloc_if_needed); the document keeps nothing of it.
    Element root;
    if (const auto code = parser.parse(text.data(), text.size(), !padded || respelt).get(root);
        code != simdjson::SUCCESS)
        return failed(code);
    return root;
}

Result<simdjson::dom::object> as_object(Element value, const Path& path) {
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return fail(not_a(path, "an object"));
    return object;
}

Result<simdjson::dom::array> as_array(Element value, const Path& path) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) return fail(not_a(path, "an array"));
    return array;
}

Result<std::string_view> as_string(Element value, const Path& path) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return fail(not_a(path, "a string"));
    return text;
}

Result<std::uint64_t> as_u64(Element value, const Path& path) {
    // Only integers without fraction or exponent are stored as int64/uint64; a negative
    // integer is out of range for get_uint64.
    std::uint64_t number = 0;
    if ((!value.is_int64() && !value.is_uint64()) ||
        value.get_uint64().get(number) != simdjson::SUCCESS)
        return fail(not_a(path, "an unsigned 64-bit integer"));
    return number;
}

Error missing_member(const Path& path) {
    return Error(fmt::format("missing member \"{}\"", path.text()));
}

Error duplicate_member(const Path& path) {
    return Error(fmt::format("duplicate member \"{}\"", path.text()));
}

}  // namespace ov::json
