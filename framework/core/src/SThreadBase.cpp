/*
 * Runs a derived class's body on its own thread and lets an owner start, stop and join it.
 * m_control serialises the owner's calls, while m_stateLock guards m_running, which the thread
 * clears at its end before waking a waiting Stop. Stopping is cooperative: the event is set and
 * the body has to return by itself.
 */
#include "framework/SThreadBase.h"

#include <chrono>
#include <exception>

#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

SThreadBase::SThreadBase() = default;

SThreadBase::~SThreadBase() {
  olvo::MutexLock control(m_control);
  if (m_thread.joinable()) {
    // Unlike Stop, this join has no time limit, so a body that ignores the event blocks
    // destruction.
    m_stopEvent.Set();
    JoinLocked();
  }
}

BOOL SThreadBase::IsStillActive() const {
  olvo::MutexLock lock(m_stateLock);
  return m_running ? TRUE : FALSE;
}

void SThreadBase::ThreadProc() {
  olvo::PrepareSignalStack();
  try {
    if (InitThread()) {
      Run();
      UninitThread();
    }
  } catch (const std::exception& e) {
    TLOG(3, L"thread body ended by an exception: %S", e.what());
  } catch (...) {
    TLOG(3, L"thread body ended by an exception");
  }
  {
    olvo::MutexLock lock(m_stateLock);
    m_running = false;
  }
  m_ended.notify_all();
}

void SThreadBase::JoinLocked() {
  if (m_thread.joinable()) m_thread.join();
}

void SThreadBase::Join() {
  olvo::MutexLock control(m_control);
  JoinLocked();
}

BOOL SThreadBase::Start() {
  olvo::MutexLock control(m_control);
  if (IsStillActive()) {
    TLOG(1, L"IsStillActive return __leave");
    return FALSE;
  }
  JoinLocked();  // a previous body has returned; release its thread
  m_stopEvent.ResetEvent();
  {
    // Set before the thread exists: set afterwards, it could overwrite the false of a body that
    // had already finished.
    olvo::MutexLock lock(m_stateLock);
    m_running = true;
  }
  try {
    m_thread = std::thread(&SThreadBase::ThreadProc, this);
  } catch (const std::system_error& e) {
    olvo::MutexLock lock(m_stateLock);
    m_running = false;
    TLOG(3, L"thread creation failed: %S", e.what());
    return FALSE;
  }
  return TRUE;
}

BOOL SThreadBase::Stop() {
  TLOG(1, L"+");
  // Asked before the locks: a derived class's hook.
  const auto timeout = std::chrono::milliseconds(GetStopTimeout());
  BOOL result = FALSE;
  {
    olvo::MutexLock control(m_control);
    if (!IsStillActive()) {
      TLOG(1, L" not running. status report.");
      result = TRUE;
    } else {
      m_stopEvent.Set();
      olvo::MutexLock lock(m_stateLock);
      // The wait gives up m_stateLock, which ThreadProc needs to clear m_running. On a timeout the
      // event stays set and the thread stays joinable.
      if (lock.WaitFor(m_ended, timeout, [this]() OLVO_REQUIRES(m_stateLock) { return !m_running; })) {
        TLOG(1, L" normal wait");
        result = TRUE;
      } else {
        TLOG(3, L" Thread clean up timeout occur report.");
      }
    }
    // A body that has returned is released at once; one that is still
    // running is joined later by its owner.
    if (result) JoinLocked();
  }
  TLOG(1, L"-");
  return result;
}
