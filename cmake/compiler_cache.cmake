# One compiler cache for every tree of this source (the presets put it in
# build-cache/): an object already compiled with the same flags, in this tree
# or another, is taken from it. Its settings travel with each compile, so a
# build started by hand uses the same cache as scripts/test.
set(ROOKBOOK_COMPILER_CACHE "" CACHE PATH "ccache's folder for this tree; empty compiles without a cache")
if(ROOKBOOK_COMPILER_CACHE)
  find_program(ROOKBOOK_CCACHE ccache NO_CMAKE_FIND_ROOT_PATH)
  if(ROOKBOOK_CCACHE)
    set(ROOKBOOK_CCACHE_LAUNCHER
      /usr/bin/env
      CCACHE_DIR=${ROOKBOOK_COMPILER_CACHE}
      # Paths under the source are hashed relative to it: a clone elsewhere hits too.
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      # The compiler's own dependency list stands in for running the preprocessor on a miss.
      CCACHE_DEPEND=1
      # The test programs' precompiled headers.
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_MAXSIZE=6G
      ${ROOKBOOK_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${ROOKBOOK_CCACHE_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ROOKBOOK_CCACHE_LAUNCHER})
  else()
    message(STATUS "No ccache: every object is compiled afresh (scripts/install-deps installs it)")
  endif()
endif()
