/*
 * Reads values out of simdjson's DOM with a type check and turns each mismatch into an error that
 * names the value's place in the document. parse_document gives the root, and the as_ functions
 * narrow an element to one type. The Path passed along is rendered to text only when an error is
 * built.
 */
#include "updater/json_members.hpp"

#include <fmt/format.h>

namespace ov::json {

namespace {

Error not_a(const Path& path, std::string_view what) {
    return Error(fmt::format("{} is not {}", path.describe(), what));
}

}  // namespace

std::string Path::text() const {
    // The recursion renders the outermost frame first: root, member "files", element 2, element 1
    // give "", "files", "files[2]", "files[2][1]" in turn.
    std::string prefix = parent != nullptr ? parent->text() : std::string();
    if (is_element) return fmt::format("{}[{}]", prefix, index);
    if (name.empty() && parent == nullptr) return prefix;
    // Directly below the document the prefix is empty, and the name stands without a leading dot.
    return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
}

std::string Path::describe() const {
    if (parent == nullptr && !is_element) return "the document";
    return fmt::format("{} \"{}\"", is_element ? "element" : "member", text());
}

Result<Element> parse_document(simdjson::dom::parser& parser, std::string_view text,
                               bool padded) {
    // The element refers to memory owned by the parser: it is valid only while the parser lives
    // and parses nothing else.
    Element root;
    // Unless padded, the parser copies the text into a padded buffer of its own.
    if (const auto code = parser.parse(text.data(), text.size(), !padded).get(root);
        code != simdjson::SUCCESS)
        return fail(fmt::format("invalid JSON: {}", simdjson::error_message(code)));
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
    // The view points into the parser's document too, so a caller that keeps the text must copy
    // it.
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
