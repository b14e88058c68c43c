#include "core/task_pool.h"

#include "core/text.h"

#include <cstdio>
#include <exception>

// glibc's own allocator only: under a sanitizer, malloc is the sanitizer's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ROOKBOOK_FOREIGN_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ROOKBOOK_FOREIGN_MALLOC 1
#endif
#if defined(__GLIBC__) && !defined(ROOKBOOK_FOREIGN_MALLOC)
#define ROOKBOOK_TRIM_MALLOC 1
#include <malloc.h>
#endif

namespace rookbook {
namespace {

// A task that throws ends itself, never the program; commands turn their own
// failures into error texts before this.
void run_guarded(const TaskPool::Task& task, std::stop_token stop) {
  try {
    task(std::move(stop));
  } catch (const std::exception& e) {
    print_line(stderr, std::string("a background task failed: ") + e.what());
  } catch (...) {
    std::fprintf(stderr, "a background task failed\n");
  }
}

}  // namespace

TaskPool::TaskPool(unsigned max_threads, std::function<void()> when_quiet)
    : max_threads_(max_threads == 0 ? 1 : max_threads), when_quiet_(std::move(when_quiet)) {}

void TaskPool::release_free_memory() const {
  if (when_quiet_) when_quiet_();
#ifdef ROOKBOOK_TRIM_MALLOC
  malloc_trim(0);
#endif
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    queue_.clear();
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void TaskPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) return;
    queue_.push_back(std::move(task));
    if (idle_ == 0 && threads_.size() < max_threads_) {
      threads_.emplace_back([this](std::stop_token) { worker(stop_.get_token()); });
      return;
    }
  }
  wake_.notify_one();
}

void TaskPool::worker(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool have_work;
    if (trim_owed_) {
      // Once the pool has been quiet for a moment, what the tasks and the
      // window freed meanwhile (their answers, once delivered) goes back to
      // the system rather than staying in the malloc arenas for the next call.
      have_work = wake_.wait_until(lock, stop, last_finished_ + kQuietBeforeTrim, [this] { return !queue_.empty(); });
      // Another task may have finished meanwhile: its quiet moment counts.
      const bool quiet = std::chrono::steady_clock::now() >= last_finished_ + kQuietBeforeTrim;
      if (!have_work && !stop.stop_requested() && trim_owed_ && quiet) {
        trim_owed_ = false;
        --idle_;
        lock.unlock();
        release_free_memory();
        lock.lock();
        continue;
      }
    } else {
      have_work = wake_.wait(lock, stop, [this] { return !queue_.empty(); });
    }
    --idle_;
    if (!have_work) {
      if (stop.stop_requested()) return;
      continue;  // not quiet yet, or another thread took the release
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded(task, stop);
    task = nullptr;
    lock.lock();
    last_finished_ = std::chrono::steady_clock::now();
    trim_owed_ = true;
  }
}

}  // namespace rookbook
