# The Windows program as it is handed out (cmake/windows_package.cmake): the
# resources compiled into it, what the installer and the portable zip hold,
# and the installer run, the installed program started and the uninstaller
# run under Wine.

find_program(ROOKBOOK_7Z 7z NO_CMAKE_FIND_ROOT_PATH)
if(NOT ROOKBOOK_7Z)
  message(WARNING "No 7z (Debian's p7zip-full): the package tests are not run")
  return()
endif()
set(_package_test ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh)

add_test(NAME windows.package_program_resources
  COMMAND ${_package_test} resources ${ROOKBOOK_7Z} ${PROJECT_VERSION} $<TARGET_FILE:rookbook>
          rookbook.exe "Morvika Tarsenal" ${ROOKBOOK_ICON})
set_tests_properties(windows.package_program_resources PROPERTIES LABELS windows TIMEOUT 60)
set(_with_window 0)
if(TARGET rookbook_window)
  set(_with_window 1)
  add_test(NAME windows.package_window_resources
    COMMAND ${_package_test} resources ${ROOKBOOK_7Z} ${PROJECT_VERSION} $<TARGET_FILE:rookbook_window>
            $<TARGET_FILE_NAME:rookbook_window> "Morvika Tarsenal window")
  set_tests_properties(windows.package_window_resources PROPERTIES LABELS windows TIMEOUT 60)
endif()

if(NOT TARGET installer)
  return()
endif()
add_test(NAME windows.package_contents
  COMMAND ${_package_test} contents ${ROOKBOOK_7Z} ${ROOKBOOK_INSTALLER} ${ROOKBOOK_PORTABLE_ZIP}
          ${ROOKBOOK_STAGE_DIR} ${_with_window})
set_tests_properties(windows.package_contents PROPERTIES LABELS windows TIMEOUT 60)

# Installs into the prefix's AppData, as windows.platform changes it.
add_test(NAME windows.package_install
  COMMAND ${_package_test} install ${run} ${ROOKBOOK_INSTALLER} ${PROJECT_VERSION} ${_with_window})
set_tests_properties(windows.package_install PROPERTIES
  LABELS windows TIMEOUT 300 ENVIRONMENT "${env}" FIXTURES_REQUIRED wine RESOURCE_LOCK wine_user_folders)
