// Windows keeps the environment in the process's own memory, readable only by
// those who may read that memory anyway; both copies (the C runtime's and
// the system's) drop the entry.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdlib.h>

#include "core/environment.h"

namespace rookbook {

void erase_environment_variable(const char* name) {
  _putenv_s(name, "");
  SetEnvironmentVariableA(name, nullptr);
}

}  // namespace rookbook
