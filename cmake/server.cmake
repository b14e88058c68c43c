# The group's community server, rookbook-server (Linux only for now): a layer
# above the core beside the app's, and its program at build/rookbook-server.
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)

# The public page's files, served from memory (src/server/site.h).
include(${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake)
file(GLOB ROOKBOOK_SITE_FILES RELATIVE ${PROJECT_SOURCE_DIR}/src/server/site CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/src/server/site/*)
set(ROOKBOOK_SITE_ENTRIES "")
foreach(file IN LISTS ROOKBOOK_SITE_FILES)
  list(APPEND ROOKBOOK_SITE_ENTRIES "/${file}=${PROJECT_SOURCE_DIR}/src/server/site/${file}")
endforeach()
rookbook_embed_files_in(ROOKBOOK_SITE_SOURCE embedded_site server/site.h rookbook::server ${ROOKBOOK_SITE_ENTRIES})

rookbook_layer(rookbook_server
  SOURCES src/server/api.cpp src/server/board.cpp src/server/gzip.cpp src/server/site.cpp ${ROOKBOOK_SITE_SOURCE} src/server/config.cpp src/server/statistics.cpp src/server/store.cpp src/server/store_games.cpp
          src/server/tokens.cpp src/server/upload.cpp
          src/server/skill.cpp src/server/rate_limit.cpp src/server/webhook.cpp
  DEPENDS rookbook_core SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)

add_executable(rookbook-server src/server/main.cpp src/server/service.cpp)
target_compile_options(rookbook-server PRIVATE ${ROOKBOOK_WARNINGS})
target_compile_definitions(rookbook-server PRIVATE ROOKBOOK_VERSION="${PROJECT_VERSION}")
target_link_libraries(rookbook-server PRIVATE rookbook_server)
# Beast's templates under a sanitizer's instrumentation take minutes to
# optimize, as in the core's event stream: unoptimized, the checks are the same.
if(ROOKBOOK_SANITIZE)
  set_source_files_properties(src/server/service.cpp PROPERTIES COMPILE_OPTIONS "-O0")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/server-package.cmake)
