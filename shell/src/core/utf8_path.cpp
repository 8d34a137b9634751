#include "core/utf8_path.hpp"

#include <cstdint>
#include <exception>

#include "core/utf8_text.hpp"

namespace ov::detail {

std::filesystem::path wide_path_from_utf8(std::string_view text) {
    // An invalid sequence would make the conversion throw. Keys are checked as UTF-8 where they
    // enter; anything else keeps its valid characters rather than ending the program.
    const std::string valid = valid_utf8(text);
    // With Windows' own separators: a path from "\\?\" on (a long path) takes "/" for a
    // character of a name, so a key's "/" joined below such a folder would name no file.
    return std::filesystem::path(
               std::u8string_view(reinterpret_cast<const char8_t*>(valid.data()), valid.size()))
        .make_preferred();
}

std::string utf8_of_wide(const std::filesystem::path& path, bool generic) {
    try {
        const std::u8string text = generic ? path.generic_u8string() : path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        // A name holding a lone UTF-16 surrogate has no UTF-8 form. Shown with "?" for every
        // character outside ASCII, it still reads in a message and matches no key.
        std::string text;
        for (const auto c : path.native()) {
            const auto unit = static_cast<std::uint32_t>(c);
            text += unit >= 0x80 ? '?' : generic && unit == '\\' ? '/' : static_cast<char>(unit);
        }
        return text;
    }
}

}  // namespace ov::detail
