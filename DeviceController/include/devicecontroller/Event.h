#pragma once
// Event: the device link's signalling object. One thread waits, with or
// without a time-out, until another thread signals it.
//
// A Set wakes every thread that is waiting at that moment, even when a Reset
// follows before the waiter gets to run: each Set starts a new generation,
// and a waiter returns true when the event is signalled or when a Set
// happened after its wait began. A wake-up of the condition variable that
// no Set caused is never mistaken for a signal.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>

#include "olvo/types.h"

class Event {
 public:
  static constexpr DWORD kInfinite = 0xFFFFFFFFu;

  explicit Event(bool manualReset);
  virtual ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when signalled within `milliseconds` (kInfinite waits without
  // limit). An automatic-reset event is cleared by every return.
  bool Wait(DWORD milliseconds);

  // Wakes every waiter without signalling, as a spurious wake-up would.
  void WakeWithoutSignalForTesting();
  // Threads inside Wait right now.
  int WaitingForTesting();

 private:
  boost::mutex m_mutex;
  boost::condition_variable m_cond;
  const bool m_manualReset;
  bool m_signalled = false;    // guarded by m_mutex
  uint64_t m_generation = 0;   // guarded by m_mutex; counts Sets
  int m_waiting = 0;           // guarded by m_mutex
};
