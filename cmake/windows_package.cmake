# What the Windows program carries (its icon, manifest and version, compiled
# in by windres) and how it is handed out: the installer, made by NSIS's
# makensis, and a portable zip of the same files.
#   build-windows/MorvikaTarsenal-<version>-setup.exe
#   build-windows/MorvikaTarsenal-<version>-portable.zip

enable_language(RC)

set(ROOKBOOK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(ROOKBOOK_RESOURCE_DIR ${PROJECT_BINARY_DIR}/resources)
set(ROOKBOOK_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)

# Windows' versions have four numbers; the project's fourth is 0 when unset.
set(_tweak 0)
if(PROJECT_VERSION_TWEAK)
  set(_tweak ${PROJECT_VERSION_TWEAK})
endif()
set(ROOKBOOK_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${_tweak}")
set(ROOKBOOK_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${_tweak}")

# A version resource for one of the program's files, in a .rc of its own
# (its file name as the target writes it, a generator expression).
function(rookbook_version_resource target description filetype)
  set(ROOKBOOK_RC_DESCRIPTION "${description}")
  set(ROOKBOOK_RC_FILETYPE ${filetype})
  set(ROOKBOOK_RC_INTERNAL_NAME ${target})
  set(ROOKBOOK_RC_FILENAME "$<TARGET_FILE_NAME:${target}>")
  configure_file(${ROOKBOOK_PACKAGING_DIR}/version.rc.in ${ROOKBOOK_RESOURCE_DIR}/${target}_version.rc.in @ONLY)
  file(GENERATE OUTPUT ${ROOKBOOK_RESOURCE_DIR}/${target}_version.rc
       INPUT ${ROOKBOOK_RESOURCE_DIR}/${target}_version.rc.in)
endfunction()

# rookbook.exe: icon id 1, the manifest and the version.
set(ROOKBOOK_MANIFEST ${ROOKBOOK_RESOURCE_DIR}/rookbook.manifest)
configure_file(${ROOKBOOK_PACKAGING_DIR}/rookbook.manifest.in ${ROOKBOOK_MANIFEST} @ONLY)
rookbook_version_resource(rookbook "Morvika Tarsenal" VFT_APP)
configure_file(${ROOKBOOK_PACKAGING_DIR}/rookbook.rc.in ${ROOKBOOK_RESOURCE_DIR}/rookbook.rc @ONLY)
target_sources(rookbook PRIVATE ${ROOKBOOK_RESOURCE_DIR}/rookbook.rc)
# windres reports no dependencies: the files it reads are named here.
set_source_files_properties(${ROOKBOOK_RESOURCE_DIR}/rookbook.rc PROPERTIES
  OBJECT_DEPENDS "${ROOKBOOK_ICON};${ROOKBOOK_MANIFEST};${ROOKBOOK_RESOURCE_DIR}/rookbook_version.rc")

if(TARGET rookbook_window)
  rookbook_version_resource(rookbook_window "Morvika Tarsenal window" VFT_DLL)
  target_sources(rookbook_window PRIVATE ${ROOKBOOK_RESOURCE_DIR}/rookbook_window_version.rc)
endif()

# ---- the files handed out, staged in one folder for the zip and the installer ----
set(ROOKBOOK_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)
set(ROOKBOOK_STAGE_DIR "${ROOKBOOK_PACKAGE_DIR}/Morvika Tarsenal")
set(ROOKBOOK_NOTICES ${ROOKBOOK_PACKAGE_DIR}/LICENSES.txt)
set(ROOKBOOK_PORTABLE_ZIP ${PROJECT_BINARY_DIR}/MorvikaTarsenal-${PROJECT_VERSION}-portable.zip)
set(ROOKBOOK_INSTALLER ${PROJECT_BINARY_DIR}/MorvikaTarsenal-${PROJECT_VERSION}-setup.exe)

add_custom_command(OUTPUT ${ROOKBOOK_NOTICES}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ROOKBOOK_NOTICES} -DWEBVIEW2_LICENSE=${ROOKBOOK_WEBVIEW2_DIR}/LICENSE.txt
          -P ${ROOKBOOK_PACKAGING_DIR}/notices.cmake
  DEPENDS ${ROOKBOOK_PACKAGING_DIR}/notices.cmake ${ROOKBOOK_WEBVIEW2_DIR}/LICENSE.txt
  COMMENT "Gathering the third-party notices"
  VERBATIM)

set(_files $<TARGET_FILE:rookbook> ${ROOKBOOK_WEBVIEW2_LOADER} ${ROOKBOOK_NOTICES} ${ROOKBOOK_ICON})
set(_targets rookbook)
set(ROOKBOOK_NSIS_DEFINES "")
if(TARGET rookbook_window)
  list(APPEND _files $<TARGET_FILE:rookbook_window>)
  list(APPEND _targets rookbook_window)
  set(ROOKBOOK_NSIS_DEFINES "!define WINDOW_DLL")
endif()
# Made afresh each time: a file dropped from the list does not linger in it.
set(_stamp ${ROOKBOOK_PACKAGE_DIR}/staged.stamp)
add_custom_command(OUTPUT ${_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ROOKBOOK_STAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ROOKBOOK_STAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${_files} ${ROOKBOOK_STAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
  DEPENDS ${_targets} ${_files}
  COMMENT "Staging the program's files"
  VERBATIM)

add_custom_command(OUTPUT ${ROOKBOOK_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ROOKBOOK_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ROOKBOOK_PORTABLE_ZIP} --format=zip "Morvika Tarsenal"
  WORKING_DIRECTORY ${ROOKBOOK_PACKAGE_DIR}
  DEPENDS ${_stamp}
  COMMENT "Packing ${ROOKBOOK_PORTABLE_ZIP}"
  VERBATIM)
add_custom_target(portable ALL DEPENDS ${ROOKBOOK_PORTABLE_ZIP})

find_program(ROOKBOOK_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
if(NOT ROOKBOOK_MAKENSIS)
  message(WARNING "No makensis (Debian's nsis): the installer is not built, the portable zip is")
  return()
endif()
set(_nsi ${ROOKBOOK_PACKAGE_DIR}/installer.nsi)
configure_file(${ROOKBOOK_PACKAGING_DIR}/installer.nsi.in ${_nsi} @ONLY)
add_custom_command(OUTPUT ${ROOKBOOK_INSTALLER}
  # -V2: warnings and errors only; -WX: a warning is an error, as for the C++.
  COMMAND ${ROOKBOOK_MAKENSIS} -V2 -WX -NOCD ${_nsi}
  DEPENDS ${_stamp} ${_nsi}
  COMMENT "Building ${ROOKBOOK_INSTALLER}"
  VERBATIM)
add_custom_target(installer ALL DEPENDS ${ROOKBOOK_INSTALLER})
add_dependencies(installer portable)
