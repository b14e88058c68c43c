#pragma once
// The median time of n runs of f, in the unit of Duration (std::milli, std::micro).

#include <algorithm>
#include <chrono>
#include <functional>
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

}  // namespace bench
