/*
 * Gives access to the files built into the executable: a fixed table serves the login page, logo
 * and fonts by exact name, while the bridge script is read directly and is not in that table, so a
 * lookup by name does not find it.
 */
#include "main/page/embedded_files.hpp"

#include <array>

namespace ov {

// Defined in the file the build generates from shell/embedded (cmake/embed_files.cmake).
std::span<const unsigned char> embedded_blob(std::string_view path);

namespace {

constexpr std::string_view HTML = "text/html; charset=utf-8";
constexpr std::string_view WOFF2 = "font/woff2";

const std::array<EmbeddedFile, 6>& served_files() {
    // Built on the first call and kept until the program ends, so the entry pointers that
    // find_embedded_file returns stay valid. The empty name and "login.html" lead to the same
    // page.
    static const std::array<EmbeddedFile, 6> files{{
        {"", HTML, embedded_blob("login.html")},
        {"login.html", HTML, embedded_blob("login.html")},
        {"logo-ru-varazed.svg", "image/svg+xml", embedded_blob("logo-ru-varazed.svg")},
        {"fonts/exo2-latin.woff2", WOFF2, embedded_blob("fonts/exo2-latin.woff2")},
        {"fonts/saira-xc-600-latin.woff2", WOFF2, embedded_blob("fonts/saira-xc-600-latin.woff2")},
        {"fonts/saira-xc-700-latin.woff2", WOFF2, embedded_blob("fonts/saira-xc-700-latin.woff2")},
    }};
    return files;
}

}  // namespace

const EmbeddedFile* find_embedded_file(std::string_view name) {
    for (const auto& file : served_files())
        if (file.name == name) return &file;
    return nullptr;
}

std::string_view bridge_script_template() {
    const auto bytes = embedded_blob("bridge.js");
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace ov
