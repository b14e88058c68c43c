# Writes LICENSES.txt, the third-party notices shipped with the Windows
# program: the WebView2 SDK's licence (its loader ships beside the program)
# and the copyright files of the Debian packages whose code is linked in.
#   cmake -DOUTPUT=LICENSES.txt -DWEBVIEW2_LICENSE=.../LICENSE.txt -P notices.cmake
# Each Debian package below is named with what the program takes from it;
# a missing file stops the build rather than ship the notices incomplete.

if(NOT OUTPUT OR NOT WEBVIEW2_LICENSE)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=... -DWEBVIEW2_LICENSE=... -P notices.cmake")
endif()

set(debian_packages
  "nlohmann-json3-dev|JSON for Modern C++ (nlohmann/json), compiled in"
  "libsimdjson-dev|simdjson, compiled in (from Debian's source package of the same version)"
  "libz-mingw-w64-dev|zlib, linked in statically"
  "mingw-w64-x86-64-dev|the mingw-w64 runtime: its C runtime start-up, import libraries and winpthreads, linked in statically"
  "g++-mingw-w64-x86-64-posix|GCC's runtime libraries (libstdc++, libgcc), linked in statically under the GCC Runtime Library Exception")

set(rule "================================================================================")
string(CONCAT text
  "Morvika Tarsenal uses the following third-party software. Their notices\n"
  "and licences follow, each as its distribution ships it.\n\n")
string(APPEND text "${rule}\nMicrosoft Edge WebView2 SDK (WebView2Loader.dll)\n${rule}\n\n")
file(READ "${WEBVIEW2_LICENSE}" body)
string(APPEND text "${body}\n\n")

find_program(dpkg_query dpkg-query)
foreach(entry IN LISTS debian_packages)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 package)
  list(GET entry 1 what)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "No ${copyright}: is Debian's ${package} installed?")
  endif()
  set(version "")
  if(dpkg_query)
    execute_process(COMMAND ${dpkg_query} -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE version ERROR_QUIET)
  endif()
  if(version)
    set(version " ${version}")
  endif()
  string(APPEND text "${rule}\n${what}\nDebian package ${package}${version}, ${copyright}\n${rule}\n\n")
  file(READ ${copyright} body)
  string(APPEND text "${body}\n\n")
endforeach()

# Windows' own line ends, for the editors that still want them.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
