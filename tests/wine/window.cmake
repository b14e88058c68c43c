# The window's parts that need no window, under Wine: the bridge's messages
# and the page's answers (the same tests as the Linux build's), and the page
# as the Windows build embeds it. The window itself needs the WebView2
# runtime, which Wine cannot run: it is built, not started.

list(TRANSFORM ROOKBOOK_WINDOW_UNIT_TESTS PREPEND ../)
add_executable(rookbook_window_unit_tests ${ROOKBOOK_WINDOW_UNIT_TESTS} embedded_page_test.cpp)
target_include_directories(rookbook_window_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(rookbook_window_unit_tests PRIVATE rookbook_shell_pieces rookbook_embedded_page gtest_main)

# The window module, like the program, imports only Windows' own DLLs; the
# web view's loader is loaded when a window opens, not imported.
add_test(NAME windows.window_no_foreign_dlls
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system_dlls_only.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:rookbook_window>)
set_tests_properties(windows.window_no_foreign_dlls PROPERTIES LABELS windows)
add_test(NAME windows.window_entry COMMAND ${CMAKE_OBJDUMP} -p $<TARGET_FILE:rookbook_window>)
set_tests_properties(windows.window_entry PROPERTIES LABELS windows
  PASS_REGULAR_EXPRESSION "\\] rookbook_window_main")

if(ROOKBOOK_WINE64 AND ROOKBOOK_WINESERVER)
  add_test(NAME windows.window_unit COMMAND ${run} exec $<TARGET_FILE:rookbook_window_unit_tests>)
  set_tests_properties(windows.window_unit PROPERTIES
    LABELS windows TIMEOUT 120 ENVIRONMENT "${env}" FIXTURES_REQUIRED wine)
endif()
