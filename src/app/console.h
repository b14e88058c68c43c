#pragma once
// The program's arguments and text streams, where platforms differ
// (console_posix.cpp, console_windows.cpp).

#include <string>
#include <vector>

namespace rookbook {

// The program's arguments in UTF-8, whatever the system handed main.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Gives standard output and standard error that lead nowhere the console of
// the terminal that started the program, so that a program started without
// one (Windows' graphical programs) answers there. Streams already
// redirected to a pipe or a file are kept; with no such terminal nothing
// changes. Either way lines end in LF, as on every platform.
void attach_parent_console();

}  // namespace rookbook
