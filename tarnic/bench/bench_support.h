#pragma once
// What the paired benchmarks share: wall-clock seconds and medians.
#include <algorithm>
#include <chrono>
#include <vector>

namespace tarnic_bench {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace tarnic_bench
