#pragma once
// Mutexes the thread-safety analysis can follow (olvo/thread_annotations.h),
// over the standard ones, and a value kept with its lock.
//
//   olvo::Mutex m_lock;
//   std::condition_variable m_wake;
//   bool m_done OLVO_GUARDED_BY(m_lock) = false;
//   ...
//   olvo::MutexLock hold(m_lock);
//   hold.Wait(m_wake, [&]() OLVO_REQUIRES(m_lock) { return m_done; });
//
//   olvo::Protected<std::vector<int>> m_items;
//   m_items.WithLocked([&](std::vector<int>& items) { items.push_back(1); });
//
// `RecursiveMutex` exists for the few locks that are really taken again by
// the thread that holds them; each use says where the recursion is.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

#include "olvo/thread_annotations.h"

namespace olvo {

template <class>
class BasicLock;

// One of the standard mutexes (`Native`), with the annotations the analysis
// follows: `Mutex` and `RecursiveMutex` below.
template <class Native>
class OLVO_CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void Lock() OLVO_ACQUIRE() { m_mutex.lock(); }
  void Unlock() OLVO_RELEASE() { m_mutex.unlock(); }
  bool TryLock() OLVO_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
  // Tells the analysis the lock is held where it cannot see it (a callback
  // the lock holder runs). Checks nothing at run time.
  void AssertHeld() const OLVO_ASSERT_CAPABILITY(this) {}

  // The standard names, so that std::unique_lock and the standard waits
  // take it where our lock type cannot be used.
  void lock() OLVO_ACQUIRE() { m_mutex.lock(); }
  void unlock() OLVO_RELEASE() { m_mutex.unlock(); }
  bool try_lock() OLVO_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

 private:
  template <class>
  friend class BasicLock;
  using NativeMutex = Native;
  Native m_mutex;
};

using Mutex = BasicMutex<std::mutex>;
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

// Holds a lock for its scope; may let it go and take it again, and waits on
// a condition variable with it (the lock is let go during the wait and held
// again when the wait returns, as the analysis assumes).
template <class MutexType>
class OLVO_SCOPED_CAPABILITY BasicLock {
  using Native = typename MutexType::NativeMutex;
  // std::condition_variable takes only std::unique_lock<std::mutex>.
  using ConditionVariable =
      std::conditional_t<std::is_same_v<Native, std::mutex>, std::condition_variable, std::condition_variable_any>;

 public:
  explicit BasicLock(MutexType& mutex) OLVO_ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
  ~BasicLock() OLVO_RELEASE() = default;
  BasicLock(const BasicLock&) = delete;
  BasicLock& operator=(const BasicLock&) = delete;

  void Unlock() OLVO_RELEASE() { m_lock.unlock(); }
  void Lock() OLVO_ACQUIRE() { m_lock.lock(); }

  void Wait(ConditionVariable& wake) { wake.wait(m_lock); }
  template <class Predicate>
  void Wait(ConditionVariable& wake, Predicate done) {
    wake.wait(m_lock, std::move(done));
  }
  template <class Rep, class Period>
  std::cv_status WaitFor(ConditionVariable& wake, const std::chrono::duration<Rep, Period>& limit) {
    return wake.wait_for(m_lock, limit);
  }
  template <class Rep, class Period, class Predicate>
  bool WaitFor(ConditionVariable& wake, const std::chrono::duration<Rep, Period>& limit, Predicate done) {
    return wake.wait_for(m_lock, limit, std::move(done));
  }
  template <class Clock, class Duration>
  std::cv_status WaitUntil(ConditionVariable& wake, const std::chrono::time_point<Clock, Duration>& deadline) {
    return wake.wait_until(m_lock, deadline);
  }
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(ConditionVariable& wake, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate done) {
    return wake.wait_until(m_lock, deadline, std::move(done));
  }

 private:
  std::unique_lock<Native> m_lock;
};

using MutexLock = BasicLock<Mutex>;
using RecursiveMutexLock = BasicLock<RecursiveMutex>;

// A value reachable only under its own lock: the one way in is WithLocked,
// which runs `use` with the value while the lock is held. `use` must not call
// out to other objects (receivers, callbacks) or wait: copy what it needs and
// call out after.
template <class T>
class Protected {
 public:
  template <class... Args>
  explicit Protected(Args&&... args) : m_value(std::forward<Args>(args)...) {}
  Protected(const Protected&) = delete;
  Protected& operator=(const Protected&) = delete;

  template <class Use>
  decltype(auto) WithLocked(Use&& use) OLVO_EXCLUDES(m_lock) {
    MutexLock hold(m_lock);
    return std::forward<Use>(use)(m_value);
  }
  template <class Use>
  decltype(auto) WithLocked(Use&& use) const OLVO_EXCLUDES(m_lock) {
    MutexLock hold(m_lock);
    return std::forward<Use>(use)(static_cast<const T&>(m_value));
  }

 private:
  mutable Mutex m_lock;
  T m_value OLVO_GUARDED_BY(m_lock);
};

}  // namespace olvo
