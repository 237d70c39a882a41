#pragma once
// A worker thread with a start, a stop and a run operation.
//
// Stop raises the exit request and waits for the body; a body that has not
// returned within GetStopTimeout() is logged and then still waited for:
// no thread is ever killed, so everything a body blocks on must end when
// it is asked to exit. A derived class whose Run uses its own members must
// stop in its own destructor, before those members go away.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "olvo/mutex.h"
#include "olvo/types.h"

class CThreadBase {
 public:
  CThreadBase() = default;
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // Starts the thread unless it is still running (then false).
  bool Start() OLVO_EXCLUDES(m_control, m_stateLock, m_lock);
  // Asks the thread to exit and waits until it has; true then, and when no
  // thread was running. Never call it from the thread itself.
  bool Stop() OLVO_EXCLUDES(m_control, m_stateLock, m_lock);
  // The body has not yet returned.
  bool IsStillActive() const OLVO_EXCLUDES(m_stateLock);

 protected:
  virtual BOOL InitThread() { return TRUE; }
  // The body; its result is the thread's exit code.
  virtual DWORD Run() = 0;
  virtual void UninitThread() {}
  virtual DWORD GetStopTimeout() const { return 1000; }
  // Called by Stop right after the exit request, for a body that waits on
  // something of its own.
  virtual void WakeForExit() {}

  bool IsExitRequested() const { return m_exit.load(); }

  // The thread lock, for the derived class's own state. Start and Stop never
  // hold it, so a body may take it while a Stop waits.
  olvo::Mutex m_lock;

 private:
  void ThreadProc();

  std::atomic<bool> m_exit{false};
  olvo::Mutex m_control;  // serialises Start and Stop
  std::thread m_thread OLVO_GUARDED_BY(m_control);
  mutable olvo::Mutex m_stateLock;
  std::condition_variable m_ended;
  bool m_running OLVO_GUARDED_BY(m_stateLock) = false;
};
