// A process named like the League Client (built as LeagueClientUx.exe) for
// the process scan to find: it waits to be ended, and ends by itself after
// two minutes so that a test cut short leaves nothing running.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int main() {
  Sleep(120000);
  return 0;
}
