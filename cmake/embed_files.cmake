# Run as a script (cmake -P) by ov_embed_files: writes OUTPUT from the FILES ("|"-separated,
# relative to BASE_DIR). Each array ends in one extra 0 byte that the span leaves out, so an
# empty file still gives a valid array and a text file can be read as a C string.
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file ${files})
  file(READ ${BASE_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char blob_${index}[] = {${bytes}0};\n")
  string(APPEND entries "    {\"${file}\", {blob_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated at build time by cmake/embed_files.cmake; do not edit.
#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace ov {

std::span<const unsigned char> embedded_blob(std::string_view path);

namespace {
${arrays}
const std::pair<std::string_view, std::span<const unsigned char>> blobs[] = {
${entries}};
}  // namespace

std::span<const unsigned char> embedded_blob(std::string_view path) {
    for (const auto& [name, bytes] : blobs)
        if (name == path) return bytes;
    return {};
}

}  // namespace ov
")
# Only a changed text touches the output, so an unchanged file rebuilds nothing.
file(WRITE ${OUTPUT}.tmp "${text}")
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.tmp)
