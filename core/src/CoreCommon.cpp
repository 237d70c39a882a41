/*
 * Holds process-wide objects as function-local statics: each is built on the first call, and every
 * caller gets a reference to the same one.
 */
#include "core/CoreTimings.h"
#include "core/LiveObjects.h"

const CoreTimings& CoreTimings::Defaults() {
  static const CoreTimings defaults;
  return defaults;
}

namespace olvo::core {
std::atomic<int>& LiveObjects::Tasks() {
  static std::atomic<int> count{0};
  return count;
}
std::atomic<int>& LiveObjects::JobThreads() {
  static std::atomic<int> count{0};
  return count;
}
std::atomic<int>& LiveObjects::Jobs() {
  static std::atomic<int> count{0};
  return count;
}
}  // namespace olvo::core
