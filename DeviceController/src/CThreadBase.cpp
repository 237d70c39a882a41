/*
 * Runs a derived class's InitThread, Run and UninitThread on a thread of its own, one at a time.
 * Stop raises the exit flag, calls WakeForExit so that a blocked Run can see it, and joins.
 * m_control keeps Start and Stop apart; m_stateLock guards m_running, which ThreadProc clears when
 * the body is over.
 */
#include "devicecontroller/CThreadBase.h"

#include <chrono>

#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

CThreadBase::~CThreadBase() {
  // A derived body has stopped by now (see the header); this only joins.
  Stop();
}

bool CThreadBase::Start() {
  olvo::MutexLock control(m_control);
  if (IsStillActive()) return false;
  // A body that ended by itself leaves its thread joinable, and assigning over a joinable
  // std::thread ends the program.
  if (m_thread.joinable()) m_thread.join();
  m_exit.store(false);
  {
    olvo::MutexLock lock(m_stateLock);
    m_running = true;
  }
  m_thread = std::thread(&CThreadBase::ThreadProc, this);
  return true;
}

bool CThreadBase::Stop() {
  _Log(1, L"CThreadBase::Stop", __LINE__, L"+");
  olvo::MutexLock control(m_control);
  if (!m_thread.joinable()) {
    _Log(1, L"CThreadBase::Stop", __LINE__, L" not running. status report.");
  } else {
    m_exit.store(true);
    WakeForExit();
    olvo::MutexLock lock(m_stateLock);
    if (lock.WaitFor(m_ended, std::chrono::milliseconds(GetStopTimeout()),
                     [this]() OLVO_REQUIRES(m_stateLock) { return !m_running; })) {
      _Log(1, L"CThreadBase::Stop", __LINE__, L" normal wait");
    } else {
      _Log(1, L"CThreadBase::Stop", __LINE__, L" Thread clean up timeout occur report.");
    }
    lock.Unlock();
    // Waits without limit, so a timeout above only adds a log line.
    m_thread.join();
  }
  _Log(1, L"CThreadBase::Stop", __LINE__, L"-");
  return true;
}

bool CThreadBase::IsStillActive() const {
  olvo::MutexLock lock(m_stateLock);
  return m_running;
}

void CThreadBase::ThreadProc() {
  olvo::PrepareSignalStack();
  DWORD code = static_cast<DWORD>(-1);
  if (InitThread()) {
    code = Run();
    UninitThread();
  }
  _Log(1, L"CThreadBase::ThreadProc", __LINE__, L"exit code %d", static_cast<int>(code));
  {
    olvo::MutexLock lock(m_stateLock);
    m_running = false;
  }
  m_ended.notify_all();
}
