#pragma once
// What the run loop needs of the host's event loop. The host turns its own
// events (input, window changes, timers) into framework messages posted to
// the dispatcher while it pumps.
#include "olvo/types.h"

class IHostLoop {
 public:
  static constexpr DWORD kInfinite = 0xFFFFFFFF;

  virtual ~IHostLoop() = default;
  // Handles every host event that is ready, without blocking. True when
  // something was handled.
  virtual bool PumpPending() = 0;
  // Blocks until WakeUp, a host event, a host timer or `timeoutMs` has
  // passed (kInfinite: no limit). Returns early, never late.
  virtual void WaitForWork(DWORD timeoutMs) = 0;
  // Callable from any thread: ends a WaitForWork in progress, or makes the
  // next one return at once.
  virtual void WakeUp() = 0;
};
