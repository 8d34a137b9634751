# Cross build for 64-bit Windows with Debian's mingw-w64 (g++ 12, posix thread model, so that
# std::thread works). Used by the windows preset and by scripts/windows-deps for the libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OV_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(OV_MINGW_CXX ${OV_MINGW_TRIPLET}-g++-posix)
if(NOT OV_MINGW_CXX)
  # A fresh machine: the deps script installs the cross compiler and its tools (apt-get).
  get_filename_component(_ov_source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
  execute_process(COMMAND ${_ov_source_dir}/scripts/windows-deps --install-tools
                  RESULT_VARIABLE _ov_result)
  if(NOT _ov_result EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps --install-tools failed (${_ov_result})")
  endif()
  find_program(OV_MINGW_CXX ${OV_MINGW_TRIPLET}-g++-posix REQUIRED)
endif()
get_filename_component(_ov_mingw_bin ${OV_MINGW_CXX} DIRECTORY)

set(CMAKE_C_COMPILER ${_ov_mingw_bin}/${OV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_ov_mingw_bin}/${OV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${_ov_mingw_bin}/${OV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${_ov_mingw_bin}/${OV_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_ov_mingw_bin}/${OV_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the cross sysroot and the prefixes named in
# CMAKE_FIND_ROOT_PATH, never from the build machine's /usr/include or /usr/lib.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${OV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry the C and C++ runtimes and winpthreads inside: they import only Windows' DLLs.
# In C++23 std::type_info::operator== is inline (constexpr), but mingw's static libstdc++ (g++ 12)
# also defines it, not as a COMDAT, in tinfo.o: any program that compares type_infos and pulls in
# tinfo.o gets it twice. The two are the same comparison; the linker keeps the first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
