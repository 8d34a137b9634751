# The Windows build's libraries: static builds of Debian's source packages, made by
# scripts/windows-deps into a prefix outside the build folder (built once per machine and
# version). The targets carry the names the Linux build's packages give them, so that the target
# files name one set of libraries. OpenSSL is not among them: Windows has its own TLS (Schannel,
# inside libcurl).
if(NOT OV_WINDOWS_DEPS_PREFIX)
  message(STATUS "Windows libraries: scripts/windows-deps (its first run on a machine builds them)")
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps
    OUTPUT_VARIABLE OV_WINDOWS_DEPS_PREFIX
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _ov_deps_result)
  if(NOT _ov_deps_result EQUAL 0 OR NOT IS_DIRECTORY "${OV_WINDOWS_DEPS_PREFIX}")
    message(FATAL_ERROR "scripts/windows-deps failed (${_ov_deps_result}): see its messages above")
  endif()
endif()
message(STATUS "Windows libraries: ${OV_WINDOWS_DEPS_PREFIX}")
list(APPEND CMAKE_FIND_ROOT_PATH ${OV_WINDOWS_DEPS_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${OV_WINDOWS_DEPS_PREFIX})

find_package(Threads REQUIRED)
find_package(fmt REQUIRED CONFIG)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)
find_package(simdjson REQUIRED CONFIG)
find_package(zstd REQUIRED CONFIG)
find_package(CURL REQUIRED CONFIG)
find_package(GTest REQUIRED CONFIG)
# Header-only, plain HTTP: the tests' HTTP server. The Linux build's package carries the name
# PkgConfig::HTTPLIB.
find_package(httplib 0.11 REQUIRED CONFIG)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE httplib::httplib)

# The Linux build links the shared zstd; here the one zstd is the static library.
add_library(zstd::libzstd_shared ALIAS zstd::libzstd_static)

# libsodium has no CMake package; its static library wants SODIUM_STATIC in its users.
find_library(OV_SODIUM_LIBRARY NAMES libsodium.a REQUIRED NO_DEFAULT_PATH
             PATHS ${OV_WINDOWS_DEPS_PREFIX}/lib)
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${OV_SODIUM_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${OV_WINDOWS_DEPS_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
