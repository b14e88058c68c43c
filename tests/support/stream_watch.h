#pragma once
// For the event stream's tests on Linux and on Windows: what one stream saw,
// and a stream followed on a thread of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "core/websocket.h"

namespace rookbook::testing_support {

// Whether one stream opened and each Item it passed on, in order, safe to
// read from the test's thread.
template <typename Item>
class StreamWatch {
 public:
  void opened() {
    note([this] { opened_ = true; });
  }
  void saw(Item item) {
    note([&] { items_.push_back(std::move(item)); });
  }
  bool wait_open() {
    return wait([this] { return opened_; }, std::chrono::seconds(10));
  }
  bool wait_items(std::size_t n, std::chrono::seconds bound = std::chrono::seconds(10)) {
    return wait([&] { return items_.size() >= n; }, bound);
  }
  std::vector<Item> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  template <typename F>
  void note(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  template <typename P>
  bool wait(P done, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, done);
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
  std::vector<Item> items_;
};

// A stream followed on a thread of its own; leaving the test ends it.
struct Following {
  std::stop_source stop;
  std::future<WebSocketEnd> end;
  ~Following() { stop.request_stop(); }
  // How the stream ended, within a bound far past any of the stream's own.
  WebSocketEnd ended() {
    if (end.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the stream did not end";
      std::abort();  // a thread still in the stream cannot be left behind
    }
    return end.get();
  }
};

}  // namespace rookbook::testing_support
