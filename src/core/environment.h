#pragma once
// The process environment, where it differs between platforms
// (environment_posix.cpp, environment_windows.cpp).

namespace rookbook {

// Removes `name` from this process's environment and wipes its value where
// the system keeps it readable by others: Linux shows a process's starting
// environment block in /proc/PID/environ, which unsetenv leaves as it was.
void erase_environment_variable(const char* name);

}  // namespace rookbook
