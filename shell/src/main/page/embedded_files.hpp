#pragma once

#include <span>
#include <string_view>

namespace ov {

// A file built into the executable from shell/embedded and served by the app scheme.
struct EmbeddedFile {
    std::string_view name;
    std::string_view content_type;
    std::span<const unsigned char> bytes;
};

// The served file with exactly this name (case-sensitive), or nullptr.
const EmbeddedFile* find_embedded_file(std::string_view name);

// The bridge script's constant text, with its one configuration placeholder.
std::string_view bridge_script_template();

}  // namespace ov
