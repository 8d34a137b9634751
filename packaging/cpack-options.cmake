# Read by cpack once per generator: the per-user archive holds the shell and its install
# script; the .deb holds the shell and Debian's copyright and changelog. The publisher's tool
# stays out of both (cmake --install puts it in place for publishers).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL shell deb)
else()
  set(CPACK_COMPONENTS_ALL shell archive)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)  # unpacks into a folder of its own
endif()
