# The unit tests: the one list of them, for either platform's tree. A case
# that needs a platform's own calls lives in a file named for it, listed below
# the shared ones. Paths are relative to tests/.
set(ROOKBOOK_UNIT_TESTS
  unit/champion_map_test.cpp
  unit/commands_test.cpp
  unit/event_throttle_test.cpp
  unit/files_test.cpp
  unit/json_writer_test.cpp
  unit/lockfile_parse_test.cpp
  unit/page_policy_test.cpp
  unit/participant_test.cpp
  unit/player_participant_test.cpp
  unit/queue_label_test.cpp
  unit/reading_rules_test.cpp
  unit/records_test.cpp
  unit/server_advice_test.cpp
  unit/settings_test.cpp
  unit/sync_memory_test.cpp
  unit/task_pool_test.cpp
  unit/text_test.cpp
  unit/upload_test.cpp
)
# The lockfile's finding uses POSIX links, FIFOs and sockets; on Windows the
# platform tests (tests/wine/platform_test.cpp) cover its paths.
set(ROOKBOOK_UNIT_TESTS_POSIX unit/files_posix_test.cpp unit/lockfile_test.cpp unit/sync_memory_posix_test.cpp)
set(ROOKBOOK_UNIT_TESTS_WINDOWS unit/sync_memory_windows_test.cpp)
# The window's pieces that need no engine: the bridge's messages and the page's answers.
set(ROOKBOOK_WINDOW_UNIT_TESTS unit/bridge_messages_test.cpp unit/page_files_test.cpp)
# get_settings and set_settings, a program of their own beside each platform's credential store.
set(ROOKBOOK_SETTINGS_TESTS unit/settings_commands_test.cpp)
