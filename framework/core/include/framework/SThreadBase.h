#pragma once
// Base of the long-lived worker threads: one thread, one stop event, a start
// that refuses while the thread runs, and a stop that waits a bounded time.
//
// A thread is never killed. When the body ignores the stop event, Stop
// reports FALSE after its time-out and the thread is left to finish; the
// owner joins it later (Join, a later Start or Stop, or the destructor).
// A derived class whose Run uses its own members must stop and join in its
// own destructor, before those members go away.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/SWaitableEvent.h"
#include "olvo/types.h"

class SThreadBase {
 public:
  SThreadBase();
  virtual ~SThreadBase();
  SThreadBase(const SThreadBase&) = delete;
  SThreadBase& operator=(const SThreadBase&) = delete;

  // Starts the thread unless it is still running (then FALSE).
  BOOL Start();
  // Signals the stop event and waits up to GetStopTimeout(). TRUE when no
  // thread is left running (also when none was started).
  BOOL Stop();
  // The body has not yet returned.
  BOOL IsStillActive() const;
  // Waits without a limit until the body has returned, then releases the
  // thread. Never call it from the thread itself.
  void Join();

 protected:
  // Runs first on the new thread; Run and UninitThread run only when it
  // returns true.
  virtual bool InitThread() { return true; }
  // The body. It must return soon after the stop event is signalled.
  virtual unsigned Run() = 0;
  virtual void UninitThread() {}
  virtual DWORD GetStopTimeout() const { return 1000; }

  // Automatic reset; created before the thread starts, so a Stop right
  // after Start is never lost.
  SWaitableEvent& StopEvent() { return m_stopEvent; }
  // A lock for the derived class's own state. Start and Stop never hold it,
  // so a body may take it while a Stop is waiting. Recursive: a derived
  // thread calls out under it (SJobThread cancels its current job), and the
  // call may come back to it on the same thread.
  std::recursive_mutex m_lock;

 private:
  void ThreadProc();
  void JoinLocked();  // under m_control

  SWaitableEvent m_stopEvent{SWaitableEvent::Reset::Automatic};
  std::mutex m_control;  // serialises Start, Stop and Join
  std::thread m_thread;

  mutable std::mutex m_stateLock;
  std::condition_variable m_ended;
  bool m_running = false;  // guarded by m_stateLock
};
