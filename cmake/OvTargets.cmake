# One library per subsystem folder: every .cpp in the folder and its subfolders, plus the platform
# folder of the build target (linux/ here) for the OS layer.
function(ov_add_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    ov_compile_options(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/shell/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/shell/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test folder (with its subfolders), registered with CTest test by test.
# LABELS go onto every test; WRAPPER runs the executable under a launcher
# (for example a private D-Bus session or Xvfb). EXCLUDE names sources of the folder (relative to
# it) that this build leaves out; each must exist, so that a list of them stays true.
function(ov_add_test_suite name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;WRAPPER;PROPERTIES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    get_filename_component(excluded ${dir}/${excluded} ABSOLUTE)
    if(NOT excluded IN_LIST sources)
      message(FATAL_ERROR "${name}: ${excluded} is left out, but is not a source of ${dir}")
    endif()
    list(REMOVE_ITEM sources ${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  ov_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ov_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    OV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_WRAPPER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_WRAPPER}")
  endif()
  set(discovery_timeout)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # A cold emulator (Wine) may take longer than the default 5 s to list a program's tests.
    set(discovery_timeout DISCOVERY_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST ${discovery_timeout}
    PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
endfunction()
