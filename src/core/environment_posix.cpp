// The starting environment block's strings are what `environ` points at when
// the program begins: their value bytes are overwritten in place before the
// entry is unset, so /proc/PID/environ shows only the name.

#include <stdlib.h>

#include <cstring>

#include "core/environment.h"

extern char** environ;

namespace rookbook {

void erase_environment_variable(const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, length) != 0 || (*entry)[length] != '=') continue;
    // Volatile, so that the stores are kept although nothing reads them back.
    for (volatile char* c = *entry + length + 1; *c != '\0'; ++c) *c = '\0';
  }
  unsetenv(name);
}

}  // namespace rookbook
