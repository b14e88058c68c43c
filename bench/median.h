#pragma once
// The median time of n runs of f, in the unit of Duration (std::milli, std::micro).

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace bench {

template <typename Unit>
double median_time(int n, const std::function<void()>& f) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    samples.push_back(std::chrono::duration<double, Unit>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The medians of a and b, run in turns (a, b, a, b, ...), so that whatever
// the machine does meanwhile weighs on both alike.
template <typename Unit>
std::pair<double, double> median_times_in_turns(int n, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> sa, sb;
  for (int i = 0; i < n; ++i) {
    sa.push_back(median_time<Unit>(1, a));
    sb.push_back(median_time<Unit>(1, b));
  }
  std::sort(sa.begin(), sa.end());
  std::sort(sb.begin(), sb.end());
  return {sa[sa.size() / 2], sb[sb.size() / 2]};
}

}  // namespace bench
