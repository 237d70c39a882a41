#pragma once
// Event: the device link's signalling object. One thread waits, with or
// without a time-out, until another thread signals it.
//
// A Set wakes every thread that is waiting at that moment, even when a Reset
// follows before the waiter gets to run: each Set starts a new generation,
// and a waiter returns true when the event is signalled or when a Set
// happened after its wait began. A wake-up of the condition variable that
// no Set caused is never mistaken for a signal.
#include <cstdint>
#include <memory>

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
  // The lock, the condition variable and what they guard. Kept in the
  // source file: the threads library's headers would otherwise be
  // compiled again in every file that includes this one.
  struct State;
  const std::unique_ptr<State> m_state;
  const bool m_manualReset;
};
