# The page as either window serves it, from memory: every file under ui/ at
# its path, the fonts subset from Debian's font packages (ROOKBOOK_FONTS)
# under /fonts, and the shell's bridge script. Defines rookbook_embedded_page
# (shell/page_files.h: embedded_page() and embedded_shell_scripts()).

include(${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake)

file(GLOB_RECURSE ROOKBOOK_PAGE_FILES RELATIVE ${PROJECT_SOURCE_DIR}/ui CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*)
set(ROOKBOOK_PAGE_ENTRIES "")
foreach(file IN LISTS ROOKBOOK_PAGE_FILES)
  list(APPEND ROOKBOOK_PAGE_ENTRIES "/${file}=${PROJECT_SOURCE_DIR}/ui/${file}")
endforeach()
set(ROOKBOOK_FONT_FILES "")
foreach(font IN LISTS ROOKBOOK_FONTS)
  list(APPEND ROOKBOOK_FONT_FILES ${PROJECT_BINARY_DIR}/fonts/${font}.woff2)
  list(APPEND ROOKBOOK_PAGE_ENTRIES "/fonts/${font}.woff2=${PROJECT_BINARY_DIR}/fonts/${font}.woff2")
endforeach()
list(APPEND ROOKBOOK_FONT_FILES ${PROJECT_BINARY_DIR}/fonts/font-faces.css)
list(APPEND ROOKBOOK_PAGE_ENTRIES "/fonts/font-faces.css=${PROJECT_BINARY_DIR}/fonts/font-faces.css")
add_custom_command(OUTPUT ${ROOKBOOK_FONT_FILES}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/subset_fonts.sh ${PROJECT_BINARY_DIR}/fonts ${ROOKBOOK_FONTS}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/subset_fonts.sh
  COMMENT "Subsetting the page's fonts")
rookbook_embed_files(ROOKBOOK_PAGE_SOURCE embedded_page ${ROOKBOOK_PAGE_ENTRIES})
rookbook_embed_files(ROOKBOOK_SCRIPTS_SOURCE embedded_shell_scripts "/bridge.js=${PROJECT_SOURCE_DIR}/src/shell/bridge.js")
add_library(rookbook_embedded_page STATIC ${ROOKBOOK_PAGE_SOURCE} ${ROOKBOOK_SCRIPTS_SOURCE})
target_link_libraries(rookbook_embedded_page PUBLIC rookbook_shell_pieces)
