# The Windows build, cross-compiled with mingw-w64 (the "windows" preset),
# its tests run under Wine. The transport is WinHTTP's (TLS by the system):
# Debian builds neither libcurl nor OpenSSL for Windows.

# Windows 10 and later.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# libstdc++, libgcc and winpthread linked in: a program needs no DLL of ours beside it.
add_link_options(-static)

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

add_library(rookbook_core STATIC
  src/core/command.cpp src/core/fast_json.cpp src/core/json_document.cpp src/core/json_read.cpp
  src/core/json_writer.cpp src/core/task_pool.cpp src/core/text.cpp
  src/core/event_throttle.cpp src/core/exit_deadline.cpp src/core/files.cpp src/core/files_windows.cpp
  src/core/http.cpp src/core/http_winhttp.cpp src/core/tls_winhttp.cpp src/core/websocket_winhttp.cpp)
target_include_directories(rookbook_core PUBLIC src)
target_include_directories(rookbook_core PRIVATE ${ROOKBOOK_ZLIB_INCLUDE})
target_compile_options(rookbook_core PRIVATE ${ROOKBOOK_WARNINGS})
target_link_libraries(rookbook_core PUBLIC rookbook_nlohmann_json rookbook_simdjson winhttp crypt32 ${ROOKBOOK_ZLIB_STATIC})

# The lockfile: its reading rules, its fixed paths and the Toolhelp scan.
add_library(rookbook_lcu STATIC src/lcu/lockfile.cpp src/lcu/platform_windows.cpp)
target_include_directories(rookbook_lcu PUBLIC src)
target_compile_options(rookbook_lcu PRIVATE ${ROOKBOOK_WARNINGS})
target_link_libraries(rookbook_lcu PUBLIC rookbook_core ws2_32)

# The match records' code that reads no transport.
add_library(rookbook_matches STATIC src/matches/match_record.cpp src/matches/queue_label.cpp)
target_include_directories(rookbook_matches PUBLIC src)
target_compile_options(rookbook_matches PRIVATE ${ROOKBOOK_WARNINGS})
target_link_libraries(rookbook_matches PUBLIC rookbook_core)

# ---- every layer, and rookbook.exe ---------------------------------------------
target_sources(rookbook_core PRIVATE src/core/settings.cpp src/core/environment_windows.cpp)
target_compile_definitions(rookbook_core PRIVATE ${ROOKBOOK_SETTINGS_DEFAULTS})

target_sources(rookbook_lcu PRIVATE
  src/lcu/connection.cpp src/lcu/events.cpp src/lcu/lcu_client.cpp src/lcu/live.cpp src/lcu/profile.cpp
  src/lcu/profile_record.cpp ${PROJECT_BINARY_DIR}/generated/lcu_root_ca.cpp)
rookbook_layer(rookbook_ddragon SOURCES src/ddragon/champion_map.cpp DEPENDS rookbook_core)
target_sources(rookbook_matches PRIVATE src/matches/game_dump.cpp src/matches/match_history.cpp src/matches/participant.cpp)
target_link_libraries(rookbook_matches PUBLIC rookbook_lcu rookbook_ddragon)
rookbook_layer(rookbook_community SOURCES src/community/community_client.cpp src/community/sync_memory.cpp
  DEPENDS rookbook_core)
rookbook_layer(rookbook_app
  SOURCES src/app/commands.cpp src/app/invoke.cpp src/app/console_windows.cpp
  DEPENDS rookbook_lcu rookbook_ddragon rookbook_matches rookbook_community shell32)

# Until the WinHTTP backends are in the core, nothing that reaches the network links.
if(EXISTS ${PROJECT_SOURCE_DIR}/src/core/http_winhttp.cpp AND EXISTS ${PROJECT_SOURCE_DIR}/src/core/websocket_winhttp.cpp)
  set(ROOKBOOK_WINDOWS_TRANSPORT ON)
else()
  set(ROOKBOOK_WINDOWS_TRANSPORT OFF)
  message(STATUS "No WinHTTP backends yet: rookbook.exe and the tests that reach the network are not built")
endif()

# A graphical program: no console window opens when it starts (--invoke attaches to its parent's).
if(ROOKBOOK_WINDOWS_TRANSPORT)
  add_executable(rookbook src/app/main.cpp src/app/window_loader_windows.cpp)
  target_compile_options(rookbook PRIVATE ${ROOKBOOK_WARNINGS})
  target_link_options(rookbook PRIVATE -mwindows)
  target_link_libraries(rookbook PRIVATE rookbook_app)
endif()

option(ROOKBOOK_BUILD_TESTS "Build the tests" ON)
if(ROOKBOOK_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/wine)
endif()
