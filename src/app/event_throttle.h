#pragma once
// Between a source of events that may be fast without bound (a peer's stream)
// and a consumer that must stay responsive (the page): of each event name
// only the latest payload waits, and what waits is passed on in one batch at
// most once an interval. The first event after a quiet interval goes at once.
// What waits is bounded by the number of distinct names the source uses.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/command.h"

namespace rookbook {

class EventThrottle {
 public:
  EventThrottle(EventSink downstream, std::chrono::milliseconds interval);
  // Events still waiting are dropped: the consumer is going away.
  ~EventThrottle();
  EventThrottle(const EventThrottle&) = delete;
  EventThrottle& operator=(const EventThrottle&) = delete;

  // Feeds the throttle; callable from any thread while it lives.
  EventSink sink();

 private:
  void post(std::string_view name, std::string payload);
  void deliver(std::stop_token stop);

  const EventSink downstream_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable_any waiting_;
  // In the order each name began waiting; one entry a name.
  std::vector<std::pair<std::string, std::string>> pending_;
  std::chrono::steady_clock::time_point last_batch_{};
  std::jthread thread_;  // last: stops before the rest goes
};

}  // namespace rookbook
