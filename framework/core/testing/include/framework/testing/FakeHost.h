#pragma once
// An in-memory host for tests: the run loop, a fake clock and the desktop
// queries, installed as the process's host while the object lives.
//
// Waits: a wait with a deadline moves the fake clock to the deadline and
// returns at once (time jumps, nothing sleeps); a wait without one blocks
// for real until a wake-up or a scripted event, so cross-thread tests work.
// Inside PumpUntilIdle every wait ends the pumping instead.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/SHost.h"

namespace fwtest {

class FakeHost : public IHostLoop, public IClock, public IHostQueries {
 public:
  FakeHost();
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // ---- IHostLoop
  bool PumpPending() override;
  void WaitForWork(DWORD timeoutMs) override;
  void WakeUp() override;
  // ---- IClock
  DWORD GetTickCount() override;
  // ---- IHostQueries
  int GetScreenDpiX() override { return m_dpi; }
  SPoint GetCursorPos() override { return m_cursor; }

  // A host event: runs on the loop's thread the next time the loop pumps
  // (like a toolkit signal handler that posts messages). Any thread.
  void Script(std::function<void()> event);

  void AdvanceClock(DWORD ms);
  void SetTick(DWORD tick);
  void SetScreenDpiX(int dpi) { m_dpi = dpi; }
  void SetCursorPos(const SPoint& p) { m_cursor = p; }
  // When false, a wait with a deadline blocks for real (up to the
  // deadline) instead of moving the clock.
  void SetClockJumps(bool jumps) { m_clockJumps = jumps; }

  // Runs the dispatcher's loop until it would wait: no message, invocation
  // or dirty frame is left and nothing is due now. Returns the loop level's
  // result (0 when WM_QUIT came).
  int PumpUntilIdle(SDispatcher& dispatcher);

  // How often the loop waited, and how often it was woken.
  int WaitCount() const;
  int WakeCount() const;

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_events;  // guarded by m_lock
  bool m_woken = false;                        // guarded by m_lock
  int m_waits = 0;                             // guarded by m_lock
  int m_wakes = 0;                             // guarded by m_lock
  DWORD m_tick = 1000;                         // guarded by m_lock
  std::vector<SDispatcherFrame*> m_idleStops;  // loop thread only
  bool m_clockJumps = true;
  int m_dpi = 96;
  SPoint m_cursor;
};

}  // namespace fwtest
