#pragma once
// A recursive lock that is both a std::recursive_mutex and a lock the
// thread-safety analysis follows (olvo/thread_annotations.h), for the few
// objects whose lock other objects take through an accessor, holding it
// across several of the owner's own calls (each of which takes it again):
// there the recursion is real. Callers that hold it with the standard
// guards (std::lock_guard<std::recursive_mutex>) keep working; the owner
// takes it with SRecursiveHold, so that the members it guards are checked.
// Everything else uses olvo::Mutex (olvo/mutex.h).
#include <mutex>

#include "olvo/thread_annotations.h"

class OLVO_CAPABILITY("mutex") SRecursiveLock : public std::recursive_mutex {
 public:
  SRecursiveLock() = default;
  SRecursiveLock(const SRecursiveLock&) = delete;
  SRecursiveLock& operator=(const SRecursiveLock&) = delete;

  void lock() OLVO_ACQUIRE() { std::recursive_mutex::lock(); }
  void unlock() OLVO_RELEASE() { std::recursive_mutex::unlock(); }
  bool try_lock() OLVO_TRY_ACQUIRE(true) { return std::recursive_mutex::try_lock(); }
};

// Holds an SRecursiveLock for its scope.
class OLVO_SCOPED_CAPABILITY SRecursiveHold {
 public:
  explicit SRecursiveHold(SRecursiveLock& lock) OLVO_ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
  ~SRecursiveHold() OLVO_RELEASE() { m_lock.unlock(); }
  SRecursiveHold(const SRecursiveHold&) = delete;
  SRecursiveHold& operator=(const SRecursiveHold&) = delete;

 private:
  SRecursiveLock& m_lock;
};
