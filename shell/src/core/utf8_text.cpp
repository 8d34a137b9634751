#include "core/utf8_text.hpp"

#include <algorithm>

namespace ov {

namespace {

struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;  // bytes taken; for an invalid sequence, the bytes to replace
    bool valid = false;
};

// One step of a strict decoder: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Step next_code_point(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t continuation = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < continuation; ++i, ++length) {
        if (at + length >= text.size()) return {0, length, false};
        const auto byte = static_cast<unsigned char>(text[at + length]);
        if (byte < low || byte > high) return {0, length, false};
        code_point = (code_point << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code_point, length, true};
}

bool is_control(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

void append_escaped(std::string& text, std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n')
            text += "\\n";
        else if (byte == '\r')
            text += "\\r";
        else if (byte == '\t')
            text += "\\t";
        else
            text += {'\\', 'x', DIGITS[byte >> 4], DIGITS[byte & 0xF]};
    }
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Step step = next_code_point(utf8, at);
        if (!step.valid) return std::nullopt;
        units += step.code_point > 0xFFFF ? 2 : 1;
        at += step.length;
    }
    return units;
}

std::string valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = next_code_point(bytes, at);
        if (step.valid)
            text.append(bytes.substr(at, step.length));
        else
            text.append("\xEF\xBF\xBD");
        at += step.length;
    }
    return text;
}

std::string escape_controls(std::string_view bytes) {
    const bool plain = std::ranges::all_of(bytes, [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 16);
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Step step = next_code_point(bytes, at);
        const std::string_view taken = bytes.substr(at, step.length);
        if (step.valid && !is_control(step.code_point))
            text += taken;
        else
            append_escaped(text, taken);
        at += step.length;
    }
    return text;
}

}  // namespace ov
