#include "server/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace rookbook::server {

std::int64_t RateLimit::take(std::int64_t member, Clock::time_point now) {
  if (per_minute_ <= 0) return 0;
  const double capacity = per_minute_;
  const double per_second = capacity / 60.0;
  std::lock_guard lock(mutex_);
  auto found = buckets_.find(member);
  if (found == buckets_.end()) {
    // A full bucket forgets nothing: dropping them all costs a member at
    // most a fresh minute, and only past thousands of members.
    if (buckets_.size() >= kMaxMembers) buckets_.clear();
    found = buckets_.emplace(member, Bucket{capacity, now}).first;
  }
  Bucket& b = found->second;
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - b.at).count());
  b.tokens = std::min(capacity, b.tokens + elapsed * per_second);
  b.at = std::max(b.at, now);
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return 0;
  }
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil((1.0 - b.tokens) / per_second)));
}

}  // namespace rookbook::server
