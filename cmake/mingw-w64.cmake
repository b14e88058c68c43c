# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model, which std::thread, std::mutex and std::jthread need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ROOKBOOK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ROOKBOOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROOKBOOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ROOKBOOK_MINGW_TRIPLE}-windres)

# Libraries and headers for Windows come from the mingw-w64 sysroot only;
# programs run at build time are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${ROOKBOOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
