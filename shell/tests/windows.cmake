# The test programs of the Windows build, run under Wine. A source that does not build for
# Windows yet is named here with the reason; everything else in the folders is built.

ov_add_test_suite(ov_core_tests core DEPS ov_core)
ov_add_test_suite(ov_game_view_tests game_view DEPS ov_game_view)

# The tests' HTTP server is cpp-httplib without TLS: the cases of HTTPS servers are Linux-only.
ov_add_test_suite(ov_updater_tests updater DEPS ov_updater PkgConfig::HTTPLIB
  EXCLUDE
    # fails under Wine: Wine's deletion is not POSIX-style, so a failed download's part file,
    # kept open for its flush, stays listed and the sync side by side leaves its folder empty
    # (assets\d7) where the sync one at a time removes it (unflushed_files.hpp); and the worlds
    # after the digest mismatch did not end within 5 minutes, not explained yet
    assets/asset_sync_worlds_test.cpp
)

ov_add_test_suite(ov_auth_tests auth DEPS ov_auth PkgConfig::HTTPLIB)

ov_add_test_suite(ov_main_tests main DEPS ov_main
  EXCLUDE
    # JavaScriptCore (WebKit's), which runs the bridge script
    page/bridge_script_test.cpp
)
target_include_directories(ov_main_tests PRIVATE main)  # shell_harness.hpp, shared by the folders

# The shell harness's stand-in browser. The shell opens an address with rundll32's url.dll, which
# under Wine reaches Wine's browser, and that runs the Unix xdg-open first on the Unix PATH of the
# Wine process, with the Unix environment Wine was started with: a variable that the test program
# sets itself (PATH, OV_TEST_OPENED) never reaches it. So each test gets them from ctest: the
# stand-in first on PATH, and a file of its own to record the addresses in (the harness reads the
# lines added after it was made). Run after the tests are listed, which names them.
set(ov_stand_in_browser ${PROJECT_SOURCE_DIR}/shell/tests/main/stand-in-browser)
set(ov_opened_dir ${CMAKE_CURRENT_BINARY_DIR}/opened)
file(MAKE_DIRECTORY ${ov_opened_dir})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/stand_in_browser.cmake "\
foreach(test IN LISTS ov_main_tests_TESTS)
  string(MAKE_C_IDENTIFIER \"\${test}\" file)
  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT_MODIFICATION
    \"PATH=path_list_prepend:${ov_stand_in_browser};OV_TEST_OPENED=set:${ov_opened_dir}/\${file}\")
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/stand_in_browser.cmake)

ov_add_test_suite(ov_platform_tests platform DEPS ov_platform
  EXCLUDE
    # SIGPIPE, pipe2 and /proc: Windows has no SIGPIPE, survive_broken_pipes does nothing there
    # and a write to a pipe whose reader has gone fails by itself
    broken_pipe_test.cpp
    # waitpid and a shell script on PATH; the Windows counterpart is in platform_windows/
    detached_process_test.cpp
    # fork, setuid, chown, POSIX rights and mounts; the Windows counterpart is in
    # platform_windows/
    replaceable_test.cpp
)

# The Windows OS layer's own tests (Credential Manager records, command lines, the detached
# start, the check that the shell may replace itself, what the event loop does with Windows'
# messages, the window, the game view's surface, and the web view host against the stand-in
# loader below, which lands beside the program).
ov_add_test_suite(ov_platform_windows_tests platform_windows
  DEPS ov_platform ov_webview2_sdk nlohmann_json::nlohmann_json)
target_include_directories(ov_platform_windows_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/webview2-standin)
add_dependencies(ov_platform_windows_tests ov_webview2_standin)

# The tests' stand-in for WebView2's loader (WebView2Loader.dll beside the test programs), and
# its own tests; added here, where the test programs run under the emulator.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/webview2-standin ${CMAKE_BINARY_DIR}/tests/webview2-standin)

# Not built for Windows yet:
# - the folders with their own CMakeLists.txt: keyring/ (a private D-Bus session and the GNOME
#   keyring), webview/ (GTK and WebKit under Xvfb), program/ (the built ov-shell and ov-release),
#   release_tool/ (the ov-release library, a Linux program).

# Single tests of the suites above that cannot run under Wine, or make a file that Windows cannot
# name: ctest shows them as disabled, so that they stay in sight.
set(ov_windows_disabled_tests
  # Wine 8 makes no links: CreateSymbolicLinkW is a stub that reports success and makes nothing,
  # FSCTL_SET_REPARSE_POINT (a junction) fails with ERROR_NOT_SUPPORTED, and libstdc++ on mingw
  # has no std::filesystem::create_symlink ("Function not implemented")
  AssetSync.RefusedPathsFailTheWorkListAndAreDroppedFromTheIndexWithoutDeleting
  AssetSyncPaths.NothingIsWrittenOrRemovedThroughALink
  AssetSyncPaths.PartFilesThatAStoppedSyncLeftGoWithTheNextSync
  AssetSyncHttp.AFailedDownloadRemovesItsNewFoldersButNeverThroughALinkPutInTheirPlace
  OutputFileBelow.FollowsNoLinkBelowTheRoot
  WindowsLinks.ALinkedFolderIsALinkAndNothingBehindItIsRemovedOrWritten
  # the channel folder of the test holds files that Windows cannot name ("com1"), to show that
  # the sync refuses such keys
  AssetSyncPaths.NamesOfTheCachesOwnFilesAndOfPartFilesAreBadKeys
  # the test's server folder holds "what?.txt", a name that Windows cannot hold, and
  # cpp-httplib's mount point opens files by their names in the ANSI code page ("town é.bin")
  AssetSyncHttp.KeysWithSpacesAndSignsAreRequestedEncoded
  # failed once in four runs under Wine: the test copies the data folder at each request while
  # the sync's other downloads go on, and on Windows a file that the copy holds open cannot be
  # replaced (the likely cause, not confirmed); a kill's snapshot holds nothing open
  AssetSyncSafety.WhateverRequestASyncStopsAtTheNextSyncGivesEitherReleasesBytes
)
# A gigabyte through Wine's file and socket layers: 30 to 40 s alone, more beside other tests.
set(ov_windows_slow_tests AssetSyncLarge.AOneGigabyteFileSyncsInFarLessMemory)
# Run by ctest after the tests are listed (gtest_discover_tests' files come first).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows_disabled_tests.cmake
  "set_tests_properties(${ov_windows_disabled_tests} PROPERTIES DISABLED TRUE)\n"
  "set_tests_properties(${ov_windows_slow_tests} PROPERTIES TIMEOUT 600)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/windows_disabled_tests.cmake)
