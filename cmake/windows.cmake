# The Windows build, cross-compiled with mingw-w64 (the "windows" preset),
# its tests run under Wine. The transport is WinHTTP's (TLS by the system):
# Debian builds neither libcurl nor OpenSSL for Windows.

# Windows 10 and later.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# libstdc++, libgcc and winpthread linked in: a program needs no DLL of ours beside it.
add_link_options(-static)
# What is handed to players carries no symbol table (half of each file's size).
add_link_options($<$<CONFIG:Release>:-s>)

# Header-only libraries come from Debian's own headers, put on the include
# path one by one: /usr/include as a whole holds glibc's headers.
set(ROOKBOOK_DEBIAN_INCLUDE ${PROJECT_BINARY_DIR}/debian-include)
file(MAKE_DIRECTORY ${ROOKBOOK_DEBIAN_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${ROOKBOOK_DEBIAN_INCLUDE}/nlohmann SYMBOLIC)
add_library(rookbook_nlohmann_json INTERFACE)
target_include_directories(rookbook_nlohmann_json SYSTEM INTERFACE ${ROOKBOOK_DEBIAN_INCLUDE})

# simdjson's amalgamated source, from Debian's source package of the very
# version whose header the Linux build uses (scripts/install-deps unpacks it).
set(ROOKBOOK_SIMDJSON_SOURCE_DIR /usr/local/src/rookbook/simdjson/singleheader
    CACHE PATH "simdjson's singleheader folder (simdjson.h and simdjson.cpp)")
if(NOT EXISTS ${ROOKBOOK_SIMDJSON_SOURCE_DIR}/simdjson.cpp)
  message(FATAL_ERROR "No simdjson.cpp in ${ROOKBOOK_SIMDJSON_SOURCE_DIR}: run scripts/install-deps")
endif()
add_library(rookbook_simdjson STATIC ${ROOKBOOK_SIMDJSON_SOURCE_DIR}/simdjson.cpp)
target_include_directories(rookbook_simdjson SYSTEM PUBLIC ${ROOKBOOK_SIMDJSON_SOURCE_DIR})

# zlib decodes compressed bodies; its static archive, so no DLL comes with it.
find_library(ROOKBOOK_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(ROOKBOOK_ZLIB_INCLUDE zlib.h REQUIRED)

# The WebView2 SDK from NuGet (scripts/install-deps restores it), at the
# version packaging/windows/native-packages.csproj pins: its headers, and
# WebView2Loader.dll to ship beside the program.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/windows/native-packages.csproj ROOKBOOK_WEBVIEW2_LINE
     REGEX "Include=\"Microsoft.Web.WebView2\"")
string(REGEX MATCH "Version=\"\\[([0-9.]+)\\]\"" _ "${ROOKBOOK_WEBVIEW2_LINE}")
set(ROOKBOOK_WEBVIEW2_DIR /usr/local/src/rookbook/nuget/microsoft.web.webview2/${CMAKE_MATCH_1}
    CACHE PATH "The restored Microsoft.Web.WebView2 package")
if(NOT EXISTS ${ROOKBOOK_WEBVIEW2_DIR}/build/native/include/WebView2.h)
  message(FATAL_ERROR "No WebView2 SDK in ${ROOKBOOK_WEBVIEW2_DIR}: run scripts/install-deps")
endif()
set(ROOKBOOK_WEBVIEW2_LOADER ${ROOKBOOK_WEBVIEW2_DIR}/runtimes/win-x64/native/WebView2Loader.dll)

# ---- the layers, as on Linux, with each platform piece's Windows backend ---------
set(ROOKBOOK_CORE_PLATFORM
  src/core/http_winhttp.cpp src/core/tls_winhttp.cpp src/core/websocket_winhttp.cpp src/core/credentials_windows.cpp
  src/core/environment_windows.cpp src/core/files_windows.cpp src/core/text_windows.cpp)
set(ROOKBOOK_CORE_LIBRARIES rookbook_nlohmann_json rookbook_simdjson winhttp crypt32 advapi32 ${ROOKBOOK_ZLIB_STATIC})

set(ROOKBOOK_LCU_PLATFORM src/lcu/platform_windows.cpp)
set(ROOKBOOK_LCU_LIBRARIES ws2_32)
set(ROOKBOOK_APP_PLATFORM src/app/console_windows.cpp)
set(ROOKBOOK_APP_LIBRARIES shell32)
include(cmake/layers.cmake)
target_include_directories(rookbook_core PRIVATE ${ROOKBOOK_ZLIB_INCLUDE})

# A graphical program: no console window opens when it starts (--invoke attaches to its parent's).
add_executable(rookbook src/app/main.cpp src/app/window_loader_windows.cpp)
target_compile_options(rookbook PRIVATE ${ROOKBOOK_WARNINGS})
target_link_options(rookbook PRIVATE -mwindows)
target_link_libraries(rookbook PRIVATE rookbook_app)
target_compile_definitions(rookbook PRIVATE ROOKBOOK_VERSION="${PROJECT_VERSION}")

# The window (WebView2) and the installer, each in a file of its own.
include(cmake/windows_window.cmake OPTIONAL)
include(cmake/windows_package.cmake OPTIONAL)

option(ROOKBOOK_BUILD_TESTS "Build the tests" ON)
if(ROOKBOOK_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/wine)
endif()
