#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "framework/SThreadBase.h"
#include "framework/SWaitableEvent.h"

namespace {

constexpr DWORD kThreadDeadlineMs = 5000;

// A worker whose body waits for its stop event (or, when told to, for a
// release that only the test gives, ignoring the stop).
class Worker : public SThreadBase {
 public:
  explicit Worker(DWORD stopTimeout = 2000, bool ignoreStop = false, bool initOk = true)
      : m_timeout(stopTimeout), m_ignoreStop(ignoreStop), m_initOk(initOk) {}
  ~Worker() override {
    m_release.Set();
    Join();
  }

  std::atomic<int> runs{0};
  std::atomic<int> uninits{0};
  std::atomic<bool> sawStop{false};
  SWaitableEvent started{SWaitableEvent::Reset::Manual};
  SWaitableEvent m_release{SWaitableEvent::Reset::Manual};
  bool returnAtOnce = false;

 protected:
  bool InitThread() override { return m_initOk; }
  unsigned Run() override {
    ++runs;
    started.Set();
    if (returnAtOnce) return 0;
    if (m_ignoreStop) {
      m_release.Wait(kThreadDeadlineMs);
      return 1;
    }
    sawStop = StopEvent().Wait(kThreadDeadlineMs);
    return 0;
  }
  void UninitThread() override { ++uninits; }
  DWORD GetStopTimeout() const override { return m_timeout; }

 private:
  DWORD m_timeout;
  bool m_ignoreStop;
  bool m_initOk;
};

TEST(ThreadBaseTest, StopWithoutStartSucceeds) {
  Worker w;
  EXPECT_TRUE(w.Stop());
  EXPECT_FALSE(w.IsStillActive());
}

TEST(ThreadBaseTest, StopRightAfterStartEndsTheBodyNormally) {
  for (int i = 0; i < 50; ++i) {  // the body may not even have begun to wait
    Worker w;
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Stop());
    EXPECT_FALSE(w.IsStillActive());
    EXPECT_EQ(w.runs, 1);
    EXPECT_TRUE(w.sawStop);
    EXPECT_EQ(w.uninits, 1);
  }
}

TEST(ThreadBaseTest, SecondStartFailsWhileRunning) {
  Worker w;
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.started.Wait(kThreadDeadlineMs));
  EXPECT_FALSE(w.Start());
  EXPECT_TRUE(w.Stop());
  EXPECT_EQ(w.runs, 1);
}

TEST(ThreadBaseTest, BodyIgnoringStopIsNotKilledAndIsJoinedByItsOwner) {
  Worker w(/*stopTimeout=*/30, /*ignoreStop=*/true);
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.started.Wait(kThreadDeadlineMs));
  EXPECT_FALSE(w.Stop());
  EXPECT_TRUE(w.IsStillActive());
  EXPECT_FALSE(w.Start());  // still running: refused

  w.m_release.Set();
  w.Join();
  EXPECT_FALSE(w.IsStillActive());
  EXPECT_EQ(w.uninits, 1);  // the body finished its own clean-up
  EXPECT_TRUE(w.Stop());    // nothing left running
}

TEST(ThreadBaseTest, ZeroTimeoutDoesNotWaitAndKillsNothing) {
  Worker w(/*stopTimeout=*/0, /*ignoreStop=*/true);
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.started.Wait(kThreadDeadlineMs));
  EXPECT_FALSE(w.Stop());
  EXPECT_TRUE(w.IsStillActive());
  w.m_release.Set();
  w.Join();
  EXPECT_EQ(w.uninits, 1);
}

TEST(ThreadBaseTest, BodyThatReturnsAtOnceCanBeStartedAgain) {
  Worker w;
  w.returnAtOnce = true;
  ASSERT_TRUE(w.Start());
  w.Join();
  EXPECT_FALSE(w.IsStillActive());
  EXPECT_TRUE(w.Stop());
  ASSERT_TRUE(w.Start());
  w.Join();
  EXPECT_EQ(w.runs, 2);
  EXPECT_EQ(w.uninits, 2);
}

TEST(ThreadBaseTest, FailedInitSkipsBodyAndCleanUp) {
  Worker w(2000, false, /*initOk=*/false);
  ASSERT_TRUE(w.Start());
  w.Join();
  EXPECT_EQ(w.runs, 0);
  EXPECT_EQ(w.uninits, 0);
  EXPECT_FALSE(w.IsStillActive());
}

TEST(ThreadBaseTest, StopDoesNotHoldTheDerivedLockWhileWaiting) {
  // A body that takes the derived class's lock after the stop was signalled
  // must not stall the stop.
  struct LockingWorker : SThreadBase {
    SWaitableEvent started{SWaitableEvent::Reset::Manual};
    ~LockingWorker() override { Join(); }
    unsigned Run() override {
      started.Set();
      StopEvent().Wait(kThreadDeadlineMs);
      olvo::MutexLock lock(m_lock);
      return 0;
    }
    olvo::Mutex m_lock;
  } w;
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.started.Wait(kThreadDeadlineMs));
  EXPECT_TRUE(w.Stop());
}

struct WaitAnyCase {
  const char* why;
  bool setFirst, setSecond;
  int expected;
};

TEST(WaitableEventTest, WaitAnyTable) {
  const WaitAnyCase cases[] = {
      {"none set: time-out", false, false, SWaitableEvent::kTimeout},
      {"second set", false, true, 1},
      {"both set: first in argument order", true, true, 0},
  };
  for (const auto& c : cases) {
    SWaitableEvent a, b;
    if (c.setFirst) a.Set();
    if (c.setSecond) b.Set();
    EXPECT_EQ(SWaitableEvent::WaitAny({&a, &b}, 10), c.expected) << c.why;
  }
}

TEST(WaitableEventTest, AutomaticIsConsumedManualStays) {
  SWaitableEvent autoEvent(SWaitableEvent::Reset::Automatic, true);
  EXPECT_TRUE(autoEvent.Wait(0));
  EXPECT_FALSE(autoEvent.Wait(0));
  SWaitableEvent manual(SWaitableEvent::Reset::Manual, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.ResetEvent();
  EXPECT_FALSE(manual.Wait(0));
}

// Waits across threads: each waiter is woken by a Set of an event it waits
// for, whatever else the other threads wait for meanwhile.
TEST(WaitableEventTest, ASetReachesTheThreadsWaitingForThatEventAndOnlyThem) {
  SWaitableEvent stop(SWaitableEvent::Reset::Manual), work, other;
  // One waits for the stop or its work, one for the stop alone, one for
  // an event nobody sets but the stop.
  auto worker = std::async(std::launch::async, [&] { return SWaitableEvent::WaitAny({&stop, &work}); });
  auto stopOnly = std::async(std::launch::async, [&] { return SWaitableEvent::WaitAny({&other, &stop}); });
  work.Set();
  ASSERT_EQ(worker.wait_for(std::chrono::milliseconds(kThreadDeadlineMs)), std::future_status::ready);
  EXPECT_EQ(worker.get(), 1);
  EXPECT_FALSE(work.IsSet()) << "an automatic event is consumed by the wait it woke";
  // The manual stop wakes the other waiter and stays set.
  stop.Set();
  ASSERT_EQ(stopOnly.wait_for(std::chrono::milliseconds(kThreadDeadlineMs)), std::future_status::ready);
  EXPECT_EQ(stopOnly.get(), 1);
  EXPECT_TRUE(stop.IsSet());
}

TEST(WaitableEventTest, AnAutomaticEventSetTwiceInTurnWakesTwoWaitersOneEach) {
  SWaitableEvent event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(kThreadDeadlineMs)) ++woken;
    });
  }
  for (int expected = 1; expected <= 2; ++expected) {
    event.Set();
    // The next Set only once a waiter has taken this one: two Sets before
    // either wakes count as one, as they always did.
    for (int spins = 0; woken.load() < expected && spins < 100000; ++spins) std::this_thread::yield();
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_FALSE(event.IsSet());
}

TEST(WaitableEventTest, ASetDuringATimedWaitEndsItWithTheEventAndAWaitThatTimedOutLeavesNothingBehind) {
  SWaitableEvent event, gone;
  // A wait that timed out: a later Set must not reach the waiter that left.
  EXPECT_EQ(SWaitableEvent::WaitAny({&gone}, 1), SWaitableEvent::kTimeout);
  gone.Set();
  EXPECT_TRUE(gone.Wait(0));
  auto waiter = std::async(std::launch::async, [&] { return SWaitableEvent::WaitAny({&event}, 60000); });
  event.Set();
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kThreadDeadlineMs)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 0);
}

// Two threads handing a turn back and forth many times: no wake is lost
// (a lost one would leave both waiting until the deadline).
TEST(WaitableEventTest, TwoThreadsTakingTurnsThousandsOfTimesLoseNoWake) {
  constexpr int kTurns = 20000;
  SWaitableEvent ping, pong, unrelated(SWaitableEvent::Reset::Manual);
  std::atomic<bool> lost{false};
  // A third thread waits all along for an event nobody sets until the end.
  std::thread idle([&] { SWaitableEvent::WaitAny({&unrelated}); });
  std::thread other([&] {
    for (int i = 0; i < kTurns && !lost; ++i) {
      if (SWaitableEvent::WaitAny({&ping}, kThreadDeadlineMs) != 0) lost = true;
      pong.Set();
    }
  });
  for (int i = 0; i < kTurns && !lost; ++i) {
    ping.Set();
    if (SWaitableEvent::WaitAny({&pong}, kThreadDeadlineMs) != 0) lost = true;
  }
  other.join();
  unrelated.Set();
  idle.join();
  EXPECT_FALSE(lost.load());
}

}  // namespace
