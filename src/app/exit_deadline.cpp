#include "app/exit_deadline.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace rookbook {

void end_process_after(std::chrono::milliseconds after, int status) {
  // Detached on purpose: it must outlive everything else, and the process's
  // end ends it.
  std::thread([after, status] {
    std::this_thread::sleep_for(after);
    std::fflush(nullptr);
    std::_Exit(status);
  }).detach();
}

}  // namespace rookbook
