#pragma once
// Helpers shared by the device-link tests.
#include <chrono>
#include <functional>
#include <thread>

#include "tarnic/testing/LogSandbox.h"

namespace dctest {

// A private user whose settings admit every log line, for tests that check
// what was logged.
using ScopedVerboseLog = tarnic_test::LogSandbox;

// How long a test waits for work on other threads before it fails: the
// sanitizer builds run many times slower than a quiet release build, and a
// loaded machine gives them a small share of a core.
constexpr int kWorkWaitMs = 180000;

// Polls `condition` until it holds or `timeoutMs` passed.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWorkWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dctest
