/*
 * Tests Event, a signal that is either manual, staying set until Reset, or automatic, cleared by
 * the wait that consumes it. Blocking waits run on other threads through WaitAsync, and the test
 * goes on once WaitingForTesting counts them as inside Wait; a Set made sooner could be seen
 * without any waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "devicecontroller/Event.h"

namespace {

// Runs Wait on another thread; the future holds its result.
std::future<bool> WaitAsync(Event& e, DWORD ms) {
  return std::async(std::launch::async, [&e, ms] { return e.Wait(ms); });
}

TEST(Event, ImmediateResults) {
  struct Case {
    const char* name;
    bool manual;
    bool setBefore;
    bool firstWait;   // result of Wait(0)
    bool secondWait;  // result of a second Wait(0)
  };
  const Case cases[] = {
      {"manual, set: stays set", true, true, true, true},
      {"manual, not set", true, false, false, false},
      {"auto, set: the first wait consumes it", false, true, true, false},
      {"auto, not set", false, false, false, false},
  };
  for (const Case& c : cases) {
    Event e(c.manual);
    if (c.setBefore) e.Set();
    EXPECT_EQ(e.Wait(0), c.firstWait) << c.name;
    EXPECT_EQ(e.Wait(0), c.secondWait) << c.name;
  }
}

TEST(Event, ResetClearsAManualEvent) {
  Event e(true);
  e.Set();
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, AutoResetTimedOutWaitLeavesItClear) {
  Event e(false);
  EXPECT_FALSE(e.Wait(20));
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, WakeUpsWithoutSetAreNotSignals) {
  for (bool manual : {true, false}) {
    Event e(manual);
    auto waiter = WaitAsync(e, 300);
    ASSERT_TRUE(dctest::WaitUntil([&] { return e.WaitingForTesting() == 1; }));
    std::atomic<bool> stop{false};
    // Floods the waiter with wake-ups during its 300 ms; Wait has to look for a real signal after
    // a wake-up and still give false at the end.
    std::thread spammer([&] {
      while (!stop) e.WakeWithoutSignalForTesting();
    });
    const bool result = waiter.get();
    stop = true;
    spammer.join();
    EXPECT_FALSE(result) << "manual=" << manual;
  }
}

// Both kinds have to wake all three waiters, although the signal may be gone again before they get
// to run.
TEST(Event, SetThenResetStillWakesEveryEarlierWaiter) {
  for (bool manual : {true, false}) {
    Event e(manual);
    std::vector<std::future<bool>> waiters;
    // No time limit: a waiter that missed the Set would stay blocked after the Reset, which the 5
    // seconds below detect.
    for (int i = 0; i < 3; ++i) waiters.push_back(WaitAsync(e, Event::kInfinite));
    ASSERT_TRUE(dctest::WaitUntil([&] { return e.WaitingForTesting() == 3; }));
    e.Set();
    e.Reset();
    for (auto& w : waiters) {
      ASSERT_EQ(w.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "manual=" << manual;
      EXPECT_TRUE(w.get());
    }
    // The reset holds for waits that start afterwards.
    EXPECT_FALSE(e.Wait(0));
  }
}

TEST(Event, TimedWaitEndsOnSet) {
  Event e(false);
  auto waiter = WaitAsync(e, 10000);
  ASSERT_TRUE(dctest::WaitUntil([&] { return e.WaitingForTesting() == 1; }));
  e.Set();
  // A wait that ran out instead gives false.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(e.Wait(0)) << "the woken waiter consumed the signal";
}

}  // namespace
