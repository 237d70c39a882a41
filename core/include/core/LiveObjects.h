#pragma once
// Counts of the live tasks, job threads and jobs. Tests check that every one
// was reclaimed; the program logs them at exit.
#include <atomic>

namespace olvo::core {

struct LiveObjects {
  static std::atomic<int>& Tasks();
  static std::atomic<int>& JobThreads();
  static std::atomic<int>& Jobs();
};

}  // namespace olvo::core
