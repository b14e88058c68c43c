#include "app/event_throttle.h"

#include <algorithm>

namespace rookbook {

EventThrottle::EventThrottle(EventSink downstream, std::chrono::milliseconds interval)
    : downstream_(std::move(downstream)), interval_(interval), thread_([this](std::stop_token stop) { deliver(stop); }) {}

EventThrottle::~EventThrottle() {
  thread_.request_stop();
  thread_.join();
}

EventSink EventThrottle::sink() {
  return [this](std::string_view name, std::string payload) { post(name, std::move(payload)); };
}

void EventThrottle::post(std::string_view name, std::string payload) {
  {
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(pending_.begin(), pending_.end(), [&](const auto& e) { return e.first == name; });
    if (same != pending_.end()) {
      same->second = std::move(payload);
      return;  // the deliverer already knows something waits
    }
    pending_.emplace_back(std::string(name), std::move(payload));
  }
  waiting_.notify_one();
}

void EventThrottle::deliver(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!waiting_.wait(lock, stop, [this] { return !pending_.empty(); })) return;
    // A batch went out less than an interval ago: what comes meanwhile waits for the next.
    waiting_.wait_until(lock, stop, last_batch_ + interval_, [] { return false; });
    if (stop.stop_requested()) return;
    std::vector<std::pair<std::string, std::string>> batch;
    batch.swap(pending_);
    last_batch_ = std::chrono::steady_clock::now();
    lock.unlock();
    for (auto& [name, payload] : batch) downstream_(name, std::move(payload));
    lock.lock();
  }
}

}  // namespace rookbook
