// The view an owner hands out under its lock (olvo::Locked, made by
// olvo::WithLocked): the analysis sees neither that the view holds the lock
// for as long as it lives nor that it lets it go on every way out, so
// another thread looks at the lock while the view lives and after.
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>

#include "olvo/mutex.h"

namespace {

class Counter {
 public:
  class Locked : public olvo::Locked<Counter> {
   public:
    void Add(int n) {
      m_owner.m_lock.AssertHeld();
      m_owner.m_count += n;
    }
    int Get() const {
      m_owner.m_lock.AssertHeld();
      return m_owner.m_count;
    }

   private:
    using olvo::Locked<Counter>::Locked;
  };

  template <class Use>
  decltype(auto) WithLocked(Use&& use) OLVO_EXCLUDES(m_lock) {
    return olvo::WithLocked<Locked>(*this, m_lock, std::forward<Use>(use));
  }

  // Whether the lock is free at this moment, asked without waiting.
  bool LockIsFree() OLVO_EXCLUDES(m_lock) {
    if (!m_lock.TryLock()) return false;
    m_lock.Unlock();
    return true;
  }

 private:
  olvo::Mutex m_lock;
  int m_count OLVO_GUARDED_BY(m_lock) = 0;
};

// Asks from a thread of its own, so that a lock the test's thread kept by
// mistake shows as taken (trying a standard mutex one holds is undefined).
bool LockIsFreeForAnotherThread(Counter& counter) {
  bool free = false;
  std::thread other([&] { free = counter.LockIsFree(); });
  other.join();
  return free;
}

TEST(LockedViewTest, HoldsTheOwnersLockForAsLongAsItLives) {
  Counter counter;
  std::latch inside(1), release(1);
  std::thread worker([&] {
    counter.WithLocked([&](Counter::Locked& count) {
      count.Add(1);
      inside.count_down();
      release.wait();
      count.Add(1);
    });
  });
  inside.wait();
  EXPECT_FALSE(LockIsFreeForAnotherThread(counter));
  release.count_down();
  worker.join();
  EXPECT_TRUE(LockIsFreeForAnotherThread(counter));
  EXPECT_EQ(counter.WithLocked([](const Counter::Locked& count) { return count.Get(); }), 2);
}

TEST(LockedViewTest, LetsTheLockGoWhenTheWorkThrows) {
  Counter counter;
  EXPECT_THROW(counter.WithLocked([](Counter::Locked& count) {
    count.Add(5);
    throw std::runtime_error("the work failed half way");
  }),
               std::runtime_error);
  EXPECT_TRUE(LockIsFreeForAnotherThread(counter));
  // What the work did before it threw stays: the view guards, it does not undo.
  EXPECT_EQ(counter.WithLocked([](const Counter::Locked& count) { return count.Get(); }), 5);
}

}  // namespace
