# The window on Windows: rookbook_window.dll beside rookbook.exe, the shell's
# WebView2 backend with the page embedded in it. WebView2Loader.dll is shipped
# beside the program and loaded only when a window opens.

include(${PROJECT_SOURCE_DIR}/cmake/page.cmake)

# The SDK's WebView2.h includes EventToken.h, which mingw-w64 ships in lower
# case: a one-line header of that name, for this target alone.
set(ROOKBOOK_WEBVIEW2_SHIM ${PROJECT_BINARY_DIR}/webview2-shim)
file(CONFIGURE OUTPUT ${ROOKBOOK_WEBVIEW2_SHIM}/EventToken.h CONTENT "#include <eventtoken.h>\n")
# The runtime the SDK was made for (what its own options class asks for).
file(STRINGS ${ROOKBOOK_WEBVIEW2_DIR}/build/native/include/WebView2EnvironmentOptions.h ROOKBOOK_WEBVIEW2_TARGET_LINE
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _ "${ROOKBOOK_WEBVIEW2_TARGET_LINE}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "No target runtime version in the WebView2 SDK's WebView2EnvironmentOptions.h")
endif()
set(ROOKBOOK_WEBVIEW2_TARGET_VERSION ${CMAKE_MATCH_1})

add_library(rookbook_window MODULE
  src/app/window_module.cpp src/app/window.cpp src/shell/shell_webview2.cpp)
set_target_properties(rookbook_window PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_include_directories(rookbook_window SYSTEM PRIVATE
  ${ROOKBOOK_WEBVIEW2_SHIM} ${ROOKBOOK_WEBVIEW2_DIR}/build/native/include)
target_compile_options(rookbook_window PRIVATE ${ROOKBOOK_WARNINGS})
target_compile_definitions(rookbook_window PRIVATE
  ROOKBOOK_VERSION="${PROJECT_VERSION}" ROOKBOOK_WEBVIEW2_TARGET_VERSION=L"${ROOKBOOK_WEBVIEW2_TARGET_VERSION}")
target_link_libraries(rookbook_window PRIVATE
  rookbook_app rookbook_shell_pieces rookbook_embedded_page ole32 shell32 shlwapi user32)
# The loader beside the program, where the window looks for it.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${ROOKBOOK_WEBVIEW2_LOADER} ${PROJECT_BINARY_DIR}/WebView2Loader.dll
  DEPENDS ${ROOKBOOK_WEBVIEW2_LOADER}
  COMMENT "Copying WebView2Loader.dll beside the program")
add_custom_target(rookbook_webview2_loader DEPENDS ${PROJECT_BINARY_DIR}/WebView2Loader.dll)
add_dependencies(rookbook rookbook_window rookbook_webview2_loader)
