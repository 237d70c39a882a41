// Receivers called outside the registration's lock: a receiver may wait
// inside its call for a thread that uses the registration, may remove
// itself or report again from inside its call; removal waits for a call
// under way on another thread; calls never overlap; a receiver removed by
// an earlier one is not called.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "olvo/receiver_slot.h"

namespace {

constexpr auto kSlotDeadline = std::chrono::seconds(30);

// A one-way gate with a generous deadline, so that a fault fails the test
// instead of hanging it.
class Gate {
 public:
  void Open() {
    // Under the lock: a waiter may destroy the gate once it is open.
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, kSlotDeadline, [&] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

struct Listener {
  std::function<void(Listener&)> onCall;
  std::atomic<int> calls{0};
  void Report() {
    ++calls;
    if (onCall) onCall(*this);
  }
};

TEST(ReceiverSlotTest, AReceiverMayWaitInsideItsCallForAThreadThatUsesTheRegistration) {
  // The fault of a call made under the registration's lock: the thread the
  // receiver waits for (the user-interface thread, say) blocks on that lock
  // as it reads the registration or registers another receiver.
  olvo::ReceiverSlot<Listener> slot;
  olvo::ReceiverList<Listener> list;
  Listener listener, other;
  slot.Set(&listener);
  ASSERT_TRUE(list.Add(&listener));
  std::atomic<int> served{0};
  listener.onCall = [&](Listener&) {
    Gate done;
    std::thread user([&] {
      if (slot.Get() == &listener) ++served;
      if (list.Add(&other) && !list.Empty()) ++served;
      list.Remove(&other);
      done.Open();
    });
    const bool ended = done.Wait();
    user.join();
    EXPECT_TRUE(ended) << "the other thread was blocked by the call under way";
  };
  EXPECT_TRUE(slot.Call([](Listener& l) { l.Report(); }));
  list.CallEach([](Listener& l) { l.Report(); });
  EXPECT_EQ(served.load(), 4);
  EXPECT_EQ(listener.calls.load(), 2);
  EXPECT_EQ(other.calls.load(), 0);
}

TEST(ReceiverSlotTest, AReceiverMayRemoveItselfOrReportAgainFromInsideItsCall) {
  olvo::ReceiverSlot<Listener> slot;
  Listener listener;
  slot.Set(&listener);
  int depth = 0;
  listener.onCall = [&](Listener& self) {
    // A report raising another on the same thread reaches the receiver.
    const int level = ++depth;
    if (level == 1) {
      EXPECT_TRUE(slot.Call([](Listener& l) { l.Report(); }));
    }
    // Then it leaves; its own call under way is not waited for.
    if (level == 2) {
      EXPECT_TRUE(slot.Clear(&self));
    }
  };
  EXPECT_TRUE(slot.Call([](Listener& l) { l.Report(); }));
  EXPECT_EQ(listener.calls.load(), 2);
  EXPECT_FALSE(slot.Call([](Listener& l) { l.Report(); })) << "called after it removed itself";
  EXPECT_EQ(listener.calls.load(), 2);
}

TEST(ReceiverSlotTest, RemovalOnAnotherThreadReturnsOnlyOnceTheCallUnderWayEnded) {
  olvo::ReceiverSlot<Listener> slot;
  Listener listener;
  slot.Set(&listener);
  Gate inside, release;
  std::atomic<bool> finished{false};
  listener.onCall = [&](Listener&) {
    inside.Open();
    EXPECT_TRUE(release.Wait());
    finished = true;
  };
  std::thread reporter([&] { slot.Call([](Listener& l) { l.Report(); }); });
  ASSERT_TRUE(inside.Wait());
  std::atomic<bool> finishedWhenRemoved{false};
  std::thread remover([&] {
    slot.Set(nullptr);
    finishedWhenRemoved = finished.load();
  });
  release.Open();
  remover.join();
  reporter.join();
  EXPECT_TRUE(finishedWhenRemoved.load()) << "the removal returned while the receiver was still being called";
  EXPECT_FALSE(slot.Call([](Listener& l) { l.Report(); }));
}

TEST(ReceiverSlotTest, CallsFromSeveralThreadsNeverOverlap) {
  olvo::ReceiverSlot<Listener> slot;
  Listener listener;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  listener.onCall = [&](Listener&) {
    if (++inside > 1) ++overlaps;
    std::this_thread::yield();
    --inside;
  };
  slot.Set(&listener);
  constexpr int kThreads = 4, kReports = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReports; ++i) slot.Call([](Listener& l) { l.Report(); });
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(listener.calls.load(), kThreads * kReports);
}

TEST(ReceiverListTest, AReceiverRemovedByAnEarlierOneIsNotCalledAndOneAddedWaitsForTheNextDelivery) {
  olvo::ReceiverList<Listener> list;
  Listener first, second, third, late;
  first.onCall = [&](Listener&) {
    list.Remove(&second);
    EXPECT_TRUE(list.Add(&late));
  };
  third.onCall = [&](Listener& self) { list.Remove(&self); };  // removes itself
  for (Listener* l : {&first, &second, &third}) ASSERT_TRUE(list.Add(l));
  EXPECT_FALSE(list.Add(&first)) << "registered twice";

  list.CallEach([](Listener& l) { l.Report(); });
  EXPECT_EQ(first.calls.load(), 1);
  EXPECT_EQ(second.calls.load(), 0);
  EXPECT_EQ(third.calls.load(), 1);
  EXPECT_EQ(late.calls.load(), 0);

  first.onCall = nullptr;
  list.CallEach([](Listener& l) { l.Report(); });
  EXPECT_EQ(first.calls.load(), 2);
  EXPECT_EQ(third.calls.load(), 1);
  EXPECT_EQ(late.calls.load(), 1);
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

}  // namespace
