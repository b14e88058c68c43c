#pragma once
// The task runtime: command calls and the background loader run here, never on
// the window's thread. Threads start on first use, up to a fixed number.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace rookbook {

class TaskPool {
 public:
  using Task = std::function<void(std::stop_token)>;

  // `when_quiet`, when given, runs on one of the pool's threads each time the
  // pool has been quiet for a moment after a task: a place to give back what
  // the tasks kept for the next call (the program's parser buffers).
  explicit TaskPool(unsigned max_threads = 4, std::function<void()> when_quiet = {});
  // Asks running tasks to stop, drops queued ones and joins every thread,
  // so no task outlives the pool.
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; it runs as soon as a thread is free.
  void submit(Task task);

 private:
  void worker(std::stop_token stop);

  static constexpr std::chrono::milliseconds kQuietBeforeTrim{500};

  void release_free_memory() const;

  const unsigned max_threads_;
  const std::function<void()> when_quiet_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Task> queue_;
  unsigned idle_ = 0;
  bool trim_owed_ = false;
  std::chrono::steady_clock::time_point last_finished_;
  std::stop_source stop_;
  std::vector<std::jthread> threads_;
};

}  // namespace rookbook
