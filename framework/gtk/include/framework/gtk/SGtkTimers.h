#pragma once
// The timers of one window handle as GLib timeouts on the main context:
// each expiry posts WM_TIMER with the id to the handle until killed; once
// killed, no WM_TIMER of that id reaches the handle, not even one posted
// before the kill.
// User-interface thread only (debug builds check it).
#include <map>
#include <memory>

#include "framework/SWindowMessages.h"

class SGtkTimers {
 public:
  explicit SGtkTimers(HWND handle);
  ~SGtkTimers();
  SGtkTimers(const SGtkTimers&) = delete;
  SGtkTimers& operator=(const SGtkTimers&) = delete;

  // Arming an armed id again restarts it with the new interval.
  void Set(UINT id, UINT elapseMs);
  void Kill(UINT id);

 private:
  struct Timer;
  static int Fire(void* timer);

  HWND m_handle;
  std::map<UINT, std::unique_ptr<Timer>> m_timers;
};
