# The layers, the same on every platform: the one list of each layer's
# sources. Each platform names its own pieces first:
#   ROOKBOOK_CORE_PLATFORM, ROOKBOOK_CORE_LIBRARIES the core's backends (HTTP, TLS, WebSocket,
#                                                   credential store, environment, files), and what they link
#   ROOKBOOK_LCU_PLATFORM, ROOKBOOK_LCU_LIBRARIES   the process scan and port probe, and what they link
#   ROOKBOOK_APP_PLATFORM, ROOKBOOK_APP_LIBRARIES   the console of --invoke, and what it links

# The ground: result, HTTP session, JSON rules and writer, text, settings, task pool, command types.
rookbook_layer(rookbook_core
  SOURCES src/core/command.cpp src/core/fast_json.cpp src/core/files.cpp src/core/http.cpp
          src/core/json_document.cpp src/core/json_read.cpp src/core/json_writer.cpp src/core/match_record.cpp
          src/core/settings.cpp src/core/settings_holder.cpp src/core/task_pool.cpp src/core/text.cpp
          ${ROOKBOOK_CORE_PLATFORM}
  DEPENDS ${ROOKBOOK_CORE_LIBRARIES})
target_compile_definitions(rookbook_core PRIVATE ${ROOKBOOK_SETTINGS_DEFAULTS})

rookbook_layer(rookbook_lcu
  SOURCES src/lcu/check_connection.cpp src/lcu/events.cpp src/lcu/lcu_client.cpp src/lcu/watcher.cpp src/lcu/lockfile.cpp src/lcu/profile.cpp
          src/lcu/profile_record.cpp ${ROOKBOOK_LCU_PLATFORM}
          ${PROJECT_BINARY_DIR}/generated/lcu_root_ca.cpp
  DEPENDS rookbook_core ${ROOKBOOK_LCU_LIBRARIES})
rookbook_layer(rookbook_ddragon SOURCES src/ddragon/champion_map.cpp DEPENDS rookbook_core)
rookbook_layer(rookbook_matches
  SOURCES src/matches/debug_game_data.cpp src/matches/match_history.cpp
          src/matches/participant.cpp src/matches/queue_label.cpp
  DEPENDS rookbook_lcu rookbook_ddragon)
rookbook_layer(rookbook_community SOURCES src/community/server.cpp src/community/server_stats.cpp src/community/sync.cpp
          src/community/sync_memory.cpp
  DEPENDS rookbook_core)

# The shell's pieces that know neither a web engine nor a platform: the
# page's files and answers, and the bridge's messages as JSON.
rookbook_layer(rookbook_shell_pieces SOURCES src/shell/page_files.cpp src/shell/bridge_messages.cpp DEPENDS rookbook_core)

# The roof without the window: the one command table, the settings commands
# and --invoke; and what only the window uses but needs no engine (the page's
# policy, the page's event throttle, the bound on ending), where the tests reach it.
rookbook_layer(rookbook_app
  SOURCES src/app/commands.cpp src/app/invoke.cpp src/app/settings_commands.cpp
          src/app/page_policy.cpp src/app/event_throttle.cpp src/app/exit_deadline.cpp ${ROOKBOOK_APP_PLATFORM}
  DEPENDS rookbook_lcu rookbook_ddragon rookbook_matches rookbook_community ${ROOKBOOK_APP_LIBRARIES})
