#include "framework/SWaitableEvent.h"

#include <condition_variable>

namespace {

// All events share one lock and one condition: waits on several events at
// once stay simple and exact, and the few worker threads of a process never
// contend on it in a way that matters.
// Both are never destroyed: a thread of a process-wide object (the
// notification centre's delivery thread) may still wait on them while the
// process exits, and destroying a condition that has a waiter blocks the
// exit for ever.
std::condition_variable& Changed() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

}  // namespace

olvo::Mutex& SWaitableEvent::SharedLock() {
  static auto* m = new olvo::Mutex;
  return *m;
}

SWaitableEvent::SWaitableEvent(Reset mode, bool initiallySet)
    : m_autoReset(mode == Reset::Automatic), m_set(initiallySet) {}

SWaitableEvent::~SWaitableEvent() = default;

void SWaitableEvent::Set() {
  {
    olvo::MutexLock lock(SharedLock());
    m_set = true;
  }
  Changed().notify_all();
}

void SWaitableEvent::ResetEvent() {
  olvo::MutexLock lock(SharedLock());
  m_set = false;
}

bool SWaitableEvent::IsSet() const {
  olvo::MutexLock lock(SharedLock());
  return m_set;
}

bool SWaitableEvent::TryConsumeLocked() {
  if (!m_set) return false;
  if (m_autoReset) m_set = false;
  return true;
}

bool SWaitableEvent::Wait(DWORD timeoutMs) { return WaitAny({this}, timeoutMs) == 0; }

int SWaitableEvent::WaitAny(std::initializer_list<SWaitableEvent*> events, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  olvo::MutexLock lock(SharedLock());
  for (;;) {
    int index = 0;
    for (SWaitableEvent* e : events) {
      if (e != nullptr && e->TryConsumeLocked()) return index;
      ++index;
    }
    if (timeoutMs == kInfinite) {
      lock.Wait(Changed());
    } else if (lock.WaitUntil(Changed(), deadline) == std::cv_status::timeout) {
      // One last look: a Set may have come together with the time-out.
      index = 0;
      for (SWaitableEvent* e : events) {
        if (e != nullptr && e->TryConsumeLocked()) return index;
        ++index;
      }
      return kTimeout;
    }
  }
}
