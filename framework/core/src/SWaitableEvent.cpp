#include "framework/SWaitableEvent.h"

#include <algorithm>
#include <condition_variable>

// Every event shares one lock, so that a wait on several events at once
// stays simple and exact. Each blocked waiter has a condition of its own,
// listed with every event it waits for: a Set wakes only the threads that
// wait for that event. One condition shared by every waiter of the process
// woke all of them at each Set (a copy of many files sets several events a
// file, each waking every idle worker), and its waiters, woken together,
// kept waking one another even with nothing set.
struct SWaitableEvent::Waiter {
  std::condition_variable woken;
};

olvo::Mutex& SWaitableEvent::SharedLock() {
  // Never destroyed: a thread of a process-wide object (the notification
  // centre's delivery thread) may still wait while the process exits.
  static auto* m = new olvo::Mutex;
  return *m;
}

SWaitableEvent::SWaitableEvent(Reset mode, bool initiallySet)
    : m_autoReset(mode == Reset::Automatic), m_set(initiallySet) {}

SWaitableEvent::~SWaitableEvent() = default;

void SWaitableEvent::Set() {
  olvo::MutexLock lock(SharedLock());
  // Already set: whoever waited for it was woken by the Set that set it.
  if (m_set) return;
  m_set = true;
  // Woken under the lock: a waiter leaves the list (and its condition ends)
  // only while it holds the lock.
  for (Waiter* waiter : m_waiters) waiter->woken.notify_one();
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
  const auto firstSet = [&]() OLVO_REQUIRES(SharedLock()) {
    int index = 0;
    for (SWaitableEvent* e : events) {
      if (e != nullptr && e->TryConsumeLocked()) return index;
      ++index;
    }
    return kTimeout;
  };
  int found = firstSet();
  if (found != kTimeout || timeoutMs == 0) return found;
  Waiter me;
  for (SWaitableEvent* e : events) {
    if (e != nullptr) e->m_waiters.push_back(&me);
  }
  for (;;) {
    if (timeoutMs == kInfinite) {
      lock.Wait(me.woken);
    } else if (lock.WaitUntil(me.woken, deadline) == std::cv_status::timeout) {
      // One last look: a Set may have come together with the time-out.
      found = firstSet();
      break;
    }
    found = firstSet();
    if (found != kTimeout) break;
  }
  for (SWaitableEvent* e : events) {
    if (e != nullptr) std::erase(e->m_waiters, &me);
  }
  return found;
}
