#pragma once
// A signalling object for worker threads: manual or automatic reset, Set,
// Reset, Wait with a time-out in milliseconds, and a wait on several events
// at once (the stop event of a worker beside its work event).
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "olvo/mutex.h"
#include "olvo/types.h"

class SWaitableEvent {
 public:
  static constexpr DWORD kInfinite = 0xFFFFFFFF;
  static constexpr int kTimeout = -1;

  enum class Reset { Manual, Automatic };

  explicit SWaitableEvent(Reset mode = Reset::Automatic, bool initiallySet = false);
  ~SWaitableEvent();
  SWaitableEvent(const SWaitableEvent&) = delete;
  SWaitableEvent& operator=(const SWaitableEvent&) = delete;

  void Set() OLVO_EXCLUDES(SharedLock());
  void ResetEvent() OLVO_EXCLUDES(SharedLock());
  bool IsSet() const OLVO_EXCLUDES(SharedLock());
  // True when signalled within `timeoutMs` (kInfinite: no limit). An
  // automatic-reset event is consumed by the wait that sees it.
  bool Wait(DWORD timeoutMs = kInfinite) OLVO_EXCLUDES(SharedLock());

  // Index of the first signalled event (in argument order), consuming it
  // when automatic, or kTimeout.
  static int WaitAny(std::initializer_list<SWaitableEvent*> events, DWORD timeoutMs = kInfinite)
      OLVO_EXCLUDES(SharedLock());

 private:
  // A thread blocked in WaitAny (see the source).
  struct Waiter;

  // The lock every event shares (see the source).
  static olvo::Mutex& SharedLock();
  bool TryConsumeLocked() OLVO_REQUIRES(SharedLock());

  const bool m_autoReset;
  bool m_set OLVO_GUARDED_BY(SharedLock());
  // The threads blocked in a wait for this event, woken by its Set alone.
  std::vector<Waiter*> m_waiters OLVO_GUARDED_BY(SharedLock());
};
