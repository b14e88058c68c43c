#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>

namespace rookbook {
namespace {

TEST(TaskPool, RunsSeveralTasksAtOnce) {
  // Three tasks that each wait for the others: this only finishes if they
  // overlap. (A mutex and a condition, not std::latch: the MinGW library's
  // atomic waits can miss a wake-up, which is no fault of the pool.)
  std::mutex m;
  std::condition_variable arrived;
  int started = 0;
  TaskPool pool(4);  // ended first: its tasks use the above
  std::vector<std::future<void>> done;
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    pool.submit([&, p](std::stop_token) {
      std::unique_lock lock(m);
      ++started;
      arrived.notify_all();
      if (arrived.wait_for(lock, std::chrono::seconds(20), [&] { return started == 3; })) p->set_value();
    });
  }
  for (auto& f : done) EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(TaskPool, ATaskThatThrowsEndsItselfAndThePoolGoesOn) {
  TaskPool pool(1);
  pool.submit([](std::stop_token) { throw std::bad_alloc(); });
  pool.submit([](std::stop_token) { throw std::runtime_error("broken"); });
  std::promise<void> after;
  pool.submit([&](std::stop_token) { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(TaskPool, QueuesBeyondItsThreadsAndRunsEverything) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(2);
    std::vector<std::future<void>> done;
    for (int i = 0; i < 50; ++i) {
      auto p = std::make_shared<std::promise<void>>();
      done.push_back(p->get_future());
      pool.submit([&ran, p](std::stop_token) {
        ++ran;
        p->set_value();
      });
    }
    for (auto& f : done) f.wait();
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(TaskPool, TakesTasksWhileWaitingToReleaseMemoryAndAfterwards) {
  TaskPool pool(2);
  auto run_one = [&pool] {
    std::promise<void> done;
    pool.submit([&](std::stop_token) { done.set_value(); });
    return done.get_future().wait_for(std::chrono::seconds(10));
  };
  ASSERT_EQ(run_one(), std::future_status::ready);
  // Inside the quiet moment before the release, then well past it.
  EXPECT_EQ(run_one(), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(run_one(), std::future_status::ready);
  // Destroyed while its threads wait out the quiet moment: it still joins at once.
}

TEST(TaskPool, CallsItsQuietHookOnceAfterTheTasksAreDone) {
  std::atomic<int> quiet{0};
  TaskPool pool(2, [&quiet] { ++quiet; });
  for (int i = 0; i < 3; ++i) {
    std::promise<void> done;
    pool.submit([&](std::stop_token) { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (quiet.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(quiet.load(), 1);
  // Nothing ran since: no second call.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(quiet.load(), 1);
}

TEST(TaskPool, DestructionStopsRunningTasksAndJoins) {
  std::atomic<bool> saw_stop{false};
  std::promise<void> started;
  {
    TaskPool pool(1);
    pool.submit([&](std::stop_token stop) {
      started.set_value();
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_stop = true;
    });
    started.get_future().wait();
  }
  EXPECT_TRUE(saw_stop.load());
}

}  // namespace
}  // namespace rookbook
