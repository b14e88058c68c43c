#pragma once
// The requests each member may make in a minute: a token bucket per member,
// in memory, that holds a minute's worth and refills evenly. A member's app
// syncs and reads its statistics now and then; a runaway script or a leaked
// token is held back without slowing the others.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace rookbook::server {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // `per_minute` 0: no limit.
  explicit RateLimit(int per_minute) : per_minute_(per_minute) {}

  // Takes one request of `member` at `now`. Returns 0 when it may go on, or
  // the whole seconds to wait before the next one would be taken.
  std::int64_t take(std::int64_t member, Clock::time_point now = Clock::now());

  // Members with a bucket: only holders of a valid token get one, and they
  // are few, but the map is bounded all the same.
  static constexpr std::size_t kMaxMembers = 4096;

 private:
  struct Bucket {
    double tokens = 0.0;
    Clock::time_point at;
  };
  const int per_minute_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Bucket> buckets_;
};

}  // namespace rookbook::server
