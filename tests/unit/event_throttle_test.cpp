// What passes between a stream and the page: latest per name, a batch at most
// once an interval, nothing after the end; and the program's bound on ending.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/event_throttle.h"
#include "app/exit_deadline.h"

namespace rookbook {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Delivered {
  std::string name;
  std::string payload;
  Clock::time_point at;
};

class Downstream {
 public:
  EventSink sink() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex_);
      got_.push_back({std::string(name), std::move(payload), Clock::now()});
    };
  }
  std::vector<Delivered> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::vector<Delivered> got_;
};

TEST(EventThrottle, TheFirstEventGoesAtOnceAndABurstBecomesItsLatestPerName) {
  Downstream page;
  EventThrottle throttle(page.sink(), 200ms);
  const EventSink sink = throttle.sink();
  const auto start = Clock::now();
  sink("status", "first");
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(page.got().size(), 1u);
  EXPECT_LT(page.got()[0].at - start, 50ms);

  // 20,000 events of two names within one interval: one batch, the latest of each, in first-waiting order.
  for (int i = 0; i < 10000; ++i) {
    sink("phase", std::to_string(i));
    sink("status", std::to_string(-i));
  }
  std::this_thread::sleep_for(400ms);
  const auto got = page.got();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].name, "phase");
  EXPECT_EQ(got[1].payload, "9999");
  EXPECT_EQ(got[2].name, "status");
  EXPECT_EQ(got[2].payload, "-9999");
  EXPECT_GE(got[1].at - got[0].at, 190ms);
}

TEST(EventThrottle, AStreamOfEventsIsPassedOnAFewTimesASecond) {
  Downstream page;
  {
    EventThrottle throttle(page.sink(), 250ms);
    const EventSink sink = throttle.sink();
    const auto until = Clock::now() + 1s;
    for (int i = 0; Clock::now() < until; ++i) sink("phase", std::to_string(i));
  }
  const auto got = page.got();
  EXPECT_GE(got.size(), 2u);
  EXPECT_LE(got.size(), 5u);
}

TEST(EventThrottle, WhatWaitsAtTheEndIsDropped) {
  Downstream page;
  {
    EventThrottle throttle(page.sink(), 10s);
    throttle.sink()("a", "1");
    std::this_thread::sleep_for(50ms);
    throttle.sink()("a", "2");  // waits for an interval that never comes
  }
  ASSERT_EQ(page.got().size(), 1u);
  EXPECT_EQ(page.got()[0].payload, "1");
}

TEST(ExitDeadline, AProgramHeldUpEndsWithItsStatusAtTheBound) {
  EXPECT_EXIT(
      {
        end_process_after(200ms, 7);
        std::this_thread::sleep_for(30s);  // a task that would never end
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace rookbook
