# Turns files into a C++ source holding them as a table of
# rookbook::shell::EmbeddedFile {path, bytes} (shell/page_files.h), for a
# program that serves them from memory with no resource system of its own.
#
# As a script, run at build time:
#   cmake -DMANIFEST=list.txt -DOUTPUT=out.cpp -DSYMBOL=name -P embed_files.cmake
# MANIFEST holds one "PATH=FILE" line for each file; the source defines
#   std::span<const rookbook::shell::EmbeddedFile> rookbook::shell::SYMBOL();
#
# Included, it defines rookbook_embed_files(TARGET_SOURCE_VAR SYMBOL PATH=FILE...):
# the command that makes the source, rerun when any file changes; and
# rookbook_embed_files_in(TARGET_SOURCE_VAR SYMBOL HEADER NAMESPACE PATH=FILE...)
# for another layer's table: HEADER declares NAMESPACE::EmbeddedFile {path, bytes}.

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT HEADER)
    set(HEADER shell/page_files.h)
  endif()
  if(NOT NAMESPACE)
    set(NAMESPACE rookbook::shell)
  endif()
  file(STRINGS ${MANIFEST} entries)
  set(arrays "")
  set(table "")
  set(n 0)
  foreach(entry IN LISTS entries)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} path)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 source)
    file(READ ${source} hex HEX)
    file(SIZE ${source} size)
    # Sixteen bytes a line; a trailing 0 keeps an empty file's array legal.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" hex "${hex}")
    string(APPEND arrays "// ${path}\nalignas(8) const unsigned char file_${n}[] = {\n${hex}0};\n")
    string(APPEND table "    {\"${path}\", {reinterpret_cast<const char*>(file_${n}), ${size}}},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  file(WRITE ${OUTPUT}.part
    "// Made by cmake/embed_files.cmake; not to be edited.\n"
    "#include \"${HEADER}\"\n\n"
    "namespace ${NAMESPACE} {\nnamespace {\n\n${arrays}\n"
    "const EmbeddedFile kFiles[] = {\n${table}};\n\n}  // namespace\n\n"
    "std::span<const EmbeddedFile> ${SYMBOL}() { return kFiles; }\n\n}  // namespace ${NAMESPACE}\n")
  file(RENAME ${OUTPUT}.part ${OUTPUT})
  return()
endif()

function(rookbook_embed_files source_var symbol)
  rookbook_embed_files_in(output ${symbol} shell/page_files.h rookbook::shell ${ARGN})
  set(${source_var} ${output} PARENT_SCOPE)
endfunction()

function(rookbook_embed_files_in source_var symbol header namespace)
  set(manifest ${PROJECT_BINARY_DIR}/generated/${symbol}.txt)
  set(output ${PROJECT_BINARY_DIR}/generated/${symbol}.cpp)
  set(lines "")
  set(depends "")
  foreach(entry IN LISTS ARGN)
    string(APPEND lines "${entry}\n")
    string(FIND "${entry}" "=" eq)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${entry}" ${from} -1 file)
    list(APPEND depends ${file})
  endforeach()
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${lines}" @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -DHEADER=${header} -DNAMESPACE=${namespace}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${depends} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${symbol}")
  set(${source_var} ${output} PARENT_SCOPE)
endfunction()
