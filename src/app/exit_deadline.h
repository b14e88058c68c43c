#pragma once
// The last word on ending: once the window is closed, the program is gone
// within a bound, whatever a task or a library's teardown is still waiting on.

#include <chrono>

namespace rookbook {

// Ends the process with `status` once `after` has passed, unless it has
// ended by then. Output is flushed first; nothing else runs.
void end_process_after(std::chrono::milliseconds after, int status);

}  // namespace rookbook
