#include "devicecontroller/CThreadBase.h"

#include <chrono>

#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

CThreadBase::~CThreadBase() {
  // A derived body has stopped by now (see the header); this only joins.
  Stop();
}

bool CThreadBase::Start() {
  std::lock_guard<std::mutex> control(m_control);
  if (IsStillActive()) return false;
  if (m_thread.joinable()) m_thread.join();
  m_exit.store(false);
  {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_running = true;
  }
  m_thread = std::thread(&CThreadBase::ThreadProc, this);
  return true;
}

bool CThreadBase::Stop() {
  _Log(1, L"CThreadBase::Stop", __LINE__, L"+");
  std::lock_guard<std::mutex> control(m_control);
  if (!m_thread.joinable()) {
    _Log(1, L"CThreadBase::Stop", __LINE__, L" not running. status report.");
  } else {
    m_exit.store(true);
    WakeForExit();
    std::unique_lock<std::mutex> lock(m_stateLock);
    if (m_ended.wait_for(lock, std::chrono::milliseconds(GetStopTimeout()), [this] { return !m_running; })) {
      _Log(1, L"CThreadBase::Stop", __LINE__, L" normal wait");
    } else {
      _Log(1, L"CThreadBase::Stop", __LINE__, L" Thread clean up timeout occur report.");
    }
    lock.unlock();
    m_thread.join();
  }
  _Log(1, L"CThreadBase::Stop", __LINE__, L"-");
  return true;
}

bool CThreadBase::IsStillActive() const {
  std::lock_guard<std::mutex> lock(m_stateLock);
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
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_running = false;
  }
  m_ended.notify_all();
}
