# The group's community server, rookbook-server (Linux only for now): a layer
# above the core beside the app's, and its program at build/rookbook-server.
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)

rookbook_layer(rookbook_server
  SOURCES src/server/api.cpp src/server/config.cpp src/server/service.cpp src/server/statistics.cpp src/server/store.cpp
          src/server/tokens.cpp src/server/upload.cpp src/server/webhook.cpp
  DEPENDS rookbook_core SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)

add_executable(rookbook-server src/server/main.cpp)
target_compile_options(rookbook-server PRIVATE ${ROOKBOOK_WARNINGS})
target_compile_definitions(rookbook-server PRIVATE ROOKBOOK_VERSION="${PROJECT_VERSION}")
target_link_libraries(rookbook-server PRIVATE rookbook_server)
