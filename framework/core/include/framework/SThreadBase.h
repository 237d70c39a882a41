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
#include <thread>

#include "framework/SWaitableEvent.h"
#include "olvo/mutex.h"
#include "olvo/types.h"

class SThreadBase {
 public:
  SThreadBase();
  virtual ~SThreadBase();
  SThreadBase(const SThreadBase&) = delete;
  SThreadBase& operator=(const SThreadBase&) = delete;

  // Starts the thread unless it is still running (then FALSE).
  BOOL Start() OLVO_EXCLUDES(m_control, m_stateLock);
  // Signals the stop event and waits up to GetStopTimeout(). TRUE when no
  // thread is left running (also when none was started).
  BOOL Stop() OLVO_EXCLUDES(m_control, m_stateLock);
  // The body has not yet returned.
  BOOL IsStillActive() const OLVO_EXCLUDES(m_stateLock);
  // Waits without a limit until the body has returned, then releases the
  // thread. Never call it from the thread itself.
  void Join() OLVO_EXCLUDES(m_control, m_stateLock);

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

 private:
  void ThreadProc() OLVO_EXCLUDES(m_control, m_stateLock);
  // Joins the body's thread under m_control, which the body never takes:
  // Start, Stop and Join wait for each other, never for the body's locks.
  void JoinLocked() OLVO_REQUIRES(m_control) OLVO_EXCLUDES(m_stateLock);

  SWaitableEvent m_stopEvent{SWaitableEvent::Reset::Automatic};
  olvo::Mutex m_control;  // serialises Start, Stop and Join
  std::thread m_thread OLVO_GUARDED_BY(m_control);

  mutable olvo::Mutex m_stateLock OLVO_ACQUIRED_AFTER(m_control);
  std::condition_variable m_ended;
  bool m_running OLVO_GUARDED_BY(m_stateLock) = false;
};
