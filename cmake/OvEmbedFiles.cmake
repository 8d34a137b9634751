# Builds files into an executable: at build time, the script below writes a .cpp holding each
# file's bytes as an array and one lookup function,
#   std::span<const unsigned char> ov::embedded_blob(std::string_view path)
# (empty for a path it does not hold). Paths are relative to BASE_DIR.
#
# ov_embed_files(<target> BASE_DIR <dir> FILES <path>...)
set(OV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(ov_embed_files target)
  cmake_parse_arguments(ARG "" "BASE_DIR" "FILES" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_embedded.cpp)
  set(inputs)
  foreach(file ${ARG_FILES})
    list(APPEND inputs ${ARG_BASE_DIR}/${file})
  endforeach()
  string(REPLACE ";" "|" files_arg "${ARG_FILES}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DBASE_DIR=${ARG_BASE_DIR} "-DFILES=${files_arg}"
            -P ${OV_EMBED_SCRIPT}
    DEPENDS ${inputs} ${OV_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_BASE_DIR} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
