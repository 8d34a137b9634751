/*
 * Folds a three-part dotted version into one integer, with each piece checked strictly before any
 * arithmetic. A bad piece, a wrong number of pieces and an overflow all end in the same -1, so a
 * caller learns that the text failed but not why.
 */
#include "core/version_code.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>

namespace ov {

namespace {

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Once one sign is gone only digits may remain: "+-5" leaves "-5", which from_chars alone
    // would accept.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parse with the sign attached so that the most negative value converts as well.
    std::string digits = negative ? "-" : "";
    digits += text;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t version_code(std::string_view version) {
    std::array<std::int64_t, 3> parts{};
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const auto dot = version.find('.', start);
        const auto piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        const auto value = parse_i64(piece);
        // The count is tested before the store, so a fourth piece returns here instead of writing
        // past the array.
        if (!value || count == parts.size()) return -1;
        parts[count++] = *value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != parts.size()) return -1;
    std::int64_t code = 0;
    // "1.2.3" gives 1000000 + 2000 + 3 = 1002003. Parts are not capped at 999, so "1.0.1000" and
    // "1.1.0" both give 1001000.
    if (__builtin_mul_overflow(parts[0], 1'000'000, &code)) return -1;
    std::int64_t minor = 0;
    if (__builtin_mul_overflow(parts[1], 1'000, &minor)) return -1;
    if (__builtin_add_overflow(code, minor, &code)) return -1;
    if (__builtin_add_overflow(code, parts[2], &code)) return -1;
    return code;
}

}  // namespace ov
