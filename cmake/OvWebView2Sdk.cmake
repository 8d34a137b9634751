# The WebView2 SDK of the Windows build: its headers for the web view host, and the loader DLL
# that ships beside ov-shell.exe. scripts/webview2-sdk restores the pinned NuGet package with
# the machine's dotnet client into the build folder and checks its bytes.
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/webview2-sdk ${CMAKE_BINARY_DIR}/webview2-sdk
  OUTPUT_VARIABLE OV_WEBVIEW2_SDK
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _ov_webview2_result)
if(NOT _ov_webview2_result EQUAL 0 OR NOT IS_DIRECTORY "${OV_WEBVIEW2_SDK}")
  message(FATAL_ERROR "scripts/webview2-sdk failed (${_ov_webview2_result}): see its messages above")
endif()
message(STATUS "WebView2 SDK: ${OV_WEBVIEW2_SDK}")
set(OV_WEBVIEW2_LOADER ${OV_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll)

# WebView2.h includes "EventToken.h"; mingw-w64 ships it as eventtoken.h, and the file system
# here tells the two apart.
set(_ov_webview2_compat ${CMAKE_BINARY_DIR}/generated/webview2-compat)
file(WRITE ${_ov_webview2_compat}/EventToken.h "#include <eventtoken.h>\n")

# System headers: the SDK's own pragmas and style are not ours to warn about.
add_library(ov_webview2_sdk INTERFACE)
target_include_directories(ov_webview2_sdk SYSTEM INTERFACE
  ${_ov_webview2_compat} ${OV_WEBVIEW2_SDK}/build/native/include)
