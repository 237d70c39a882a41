#pragma once
// Mutexes the thread-safety analysis can follow (olvo/thread_annotations.h),
// over the standard ones, a value kept with its lock, and the view of an
// object whose lock is held.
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
// An object whose lock guards several members hands out a view of them
// (its `Locked`, built on olvo::Locked) for work of several steps:
//   store.WithLocked([&](Store::Locked& items) { items.RemoveItem(items.FindKey(key).get()); });
//
// `RecursiveMutex` exists for the few locks that are really taken again by
// the thread that holds them; each use says where the recursion is.
//
// In Debug and sanitizer builds (OLVO_THREAD_CHECKS) a mutex knows which
// thread holds it, and AssertHeld aborts, naming the caller, when the
// calling thread does not; elsewhere it checks nothing and costs nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(OLVO_THREAD_CHECKS)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#endif

#include "olvo/thread_annotations.h"

namespace olvo {

#if defined(OLVO_THREAD_CHECKS)
namespace lock_checks {

[[noreturn]] inline void NotHeld(const char* function, const char* file, int line) {
  std::fprintf(stderr, "lock check failed: %s (%s:%d) expects a lock this thread does not hold\n", function, file,
               line);
  std::fflush(stderr);
  std::abort();
}

// The thread holding a mutex, and how many times it took it (a recursive
// mutex). Written only by the holder, before it lets the lock go and after
// it took it; any thread may ask whether it is the holder.
class Holder {
 public:
  void Acquired() {
    const std::thread::id self = std::this_thread::get_id();
    if (m_thread.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return;
    }
    m_thread.store(self, std::memory_order_relaxed);
    m_depth = 1;
  }
  void Releasing() {
    if (--m_depth == 0) m_thread.store(std::thread::id(), std::memory_order_relaxed);
  }
  // Around a condition variable's wait, which lets the lock go whatever the
  // depth and takes it again.
  int Forget() {
    const int depth = m_depth;
    m_depth = 0;
    m_thread.store(std::thread::id(), std::memory_order_relaxed);
    return depth;
  }
  void Restore(int depth) {
    m_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_depth = depth;
  }
  // A thread reads back its own last store, so only the holder sees itself.
  bool HeldHere() const { return m_thread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::atomic<std::thread::id> m_thread{};
  int m_depth = 0;  // only the holder touches it, under the lock
};

}  // namespace lock_checks
#endif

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

  void Lock() OLVO_ACQUIRE() {
    m_mutex.lock();
    NoteAcquired();
  }
  void Unlock() OLVO_RELEASE() {
    NoteReleasing();
    m_mutex.unlock();
  }
  bool TryLock() OLVO_TRY_ACQUIRE(true) {
    if (!m_mutex.try_lock()) return false;
    NoteAcquired();
    return true;
  }
  // Tells the analysis the lock is held where it cannot see it (a callback
  // the lock holder runs); in checked builds, aborts when it is not.
#if defined(OLVO_THREAD_CHECKS)
  void AssertHeld(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) const OLVO_ASSERT_CAPABILITY(this) {
    if (!m_holder.HeldHere()) lock_checks::NotHeld(function, file, line);
  }
#else
  void AssertHeld() const OLVO_ASSERT_CAPABILITY(this) {}
#endif

  // The standard names, so that std::unique_lock and the standard waits
  // take it where our lock type cannot be used.
  void lock() OLVO_ACQUIRE() { Lock(); }
  void unlock() OLVO_RELEASE() { Unlock(); }
  bool try_lock() OLVO_TRY_ACQUIRE(true) { return TryLock(); }

 private:
  template <class>
  friend class BasicLock;
  using NativeMutex = Native;
#if defined(OLVO_THREAD_CHECKS)
  void NoteAcquired() { m_holder.Acquired(); }
  void NoteReleasing() { m_holder.Releasing(); }
  int NoteWaiting() { return m_holder.Forget(); }
  void NoteWoken(int depth) { m_holder.Restore(depth); }
  lock_checks::Holder m_holder;
#else
  void NoteAcquired() {}
  void NoteReleasing() {}
  int NoteWaiting() { return 0; }
  void NoteWoken(int) {}
#endif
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
  explicit BasicLock(MutexType& mutex) OLVO_ACQUIRE(mutex) : m_mutex(mutex), m_lock(mutex.m_mutex) {
    m_mutex.NoteAcquired();
  }
  ~BasicLock() OLVO_RELEASE() {
    if (m_lock.owns_lock()) m_mutex.NoteReleasing();
  }
  BasicLock(const BasicLock&) = delete;
  BasicLock& operator=(const BasicLock&) = delete;

  void Unlock() OLVO_RELEASE() {
    m_mutex.NoteReleasing();
    m_lock.unlock();
  }
  void Lock() OLVO_ACQUIRE() {
    m_lock.lock();
    m_mutex.NoteAcquired();
  }

  void Wait(ConditionVariable& wake) {
    Waiting waiting(m_mutex);
    wake.wait(m_lock);
  }
  template <class Predicate>
  void Wait(ConditionVariable& wake, Predicate done) {
    Waiting waiting(m_mutex);
    wake.wait(m_lock, waiting.Held(done));
  }
  template <class Rep, class Period>
  std::cv_status WaitFor(ConditionVariable& wake, const std::chrono::duration<Rep, Period>& limit) {
    Waiting waiting(m_mutex);
    return wake.wait_for(m_lock, limit);
  }
  template <class Rep, class Period, class Predicate>
  bool WaitFor(ConditionVariable& wake, const std::chrono::duration<Rep, Period>& limit, Predicate done) {
    Waiting waiting(m_mutex);
    return wake.wait_for(m_lock, limit, waiting.Held(done));
  }
  template <class Clock, class Duration>
  std::cv_status WaitUntil(ConditionVariable& wake, const std::chrono::time_point<Clock, Duration>& deadline) {
    Waiting waiting(m_mutex);
    return wake.wait_until(m_lock, deadline);
  }
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(ConditionVariable& wake, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate done) {
    Waiting waiting(m_mutex);
    return wake.wait_until(m_lock, deadline, waiting.Held(done));
  }

 private:
  // A wait lets the lock go and takes it again; the predicate runs with it
  // held, so the lock counts as held (AssertHeld) while it runs.
  class Waiting {
   public:
    explicit Waiting(MutexType& mutex) : m_mutex(mutex), m_depth(mutex.NoteWaiting()) {}
    ~Waiting() { m_mutex.NoteWoken(m_depth); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    template <class Predicate>
    auto Held(Predicate& done) {
      // The predicate requires the lock, which the wait holds around it.
      return [this, &done]() OLVO_NO_THREAD_SAFETY_ANALYSIS {
        m_mutex.NoteWoken(m_depth);
        const bool result = done();
        m_depth = m_mutex.NoteWaiting();
        return result;
      };
    }

   private:
    MutexType& m_mutex;
    int m_depth;
  };

  MutexType& m_mutex;
  std::unique_lock<Native> m_lock;
};

using MutexLock = BasicLock<Mutex>;
using RecursiveMutexLock = BasicLock<RecursiveMutex>;

template <class View, class Owner, class Use>
decltype(auto) WithLocked(Owner& owner, Mutex& lock, Use&& use) OLVO_EXCLUDES(lock);

// An owner's guarded data while its lock is held: the base of the view an
// owner hands to work that must see that data unchanged across several
// steps. The owner's view derives from Locked<Owner>, makes the
// constructor its own (privately: `using olvo::Locked<Owner>::Locked;`)
// and adds the operations that work without locking again; each begins
// with `m_owner.m_lock.AssertHeld()`, as the analysis cannot follow the
// lock into them.
//
// Only WithLocked makes a view, after it took the owner's lock, and the
// view ends before the lock is let go: it lives for one call of
// WithLocked, holding the lock throughout, and cannot be copied out of it.
template <class Owner>
class Locked {
 public:
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 protected:
  explicit Locked(Owner& owner) : m_owner(owner) {}
  ~Locked() = default;

  Owner& m_owner;

 private:
  template <class View, class AnyOwner, class Use>
  friend decltype(auto) WithLocked(AnyOwner& owner, Mutex& lock, Use&& use);
};

// Takes `lock`, the owner's lock, and runs `use` with a `View` of `owner`
// (the owner's Locked<Owner>); lets the lock go when `use` returns or
// throws, and returns what `use` returns. An owner's WithLocked passes its
// work on:
//   template <class Use>
//   decltype(auto) WithLocked(Use&& use) OLVO_EXCLUDES(m_lock) {
//     return olvo::WithLocked<Locked>(*this, m_lock, std::forward<Use>(use));
//   }
// `use` works through the view, never through the owner's own locking
// operations (they would wait for the lock it holds), and must not call
// out to other objects or wait: copy what it needs and call out after.
template <class View, class Owner, class Use>
decltype(auto) WithLocked(Owner& owner, Mutex& lock, Use&& use) OLVO_EXCLUDES(lock) {
  MutexLock hold(lock);
  View view(owner);
  return std::forward<Use>(use)(view);
}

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
