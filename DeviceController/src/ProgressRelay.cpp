/*
 * Hands progress figures to a callback on a thread of its own, so that Post does not wait for the
 * callback. Post overwrites a single pending pair, so figures that arrive during a delivery
 * collapse into the newest. Finish ends the thread and joins it, after one last delivery if the
 * caller wants that.
 */
#include "devicecontroller/internal/ProgressRelay.h"

#include "olvo/signal_stack.h"

ProgressRelay::ProgressRelay(Deliver deliver) : m_deliver(std::move(deliver)) {}

ProgressRelay::~ProgressRelay() { Finish(false); }

void ProgressRelay::Post(UINT64 current, UINT64 total) {
  olvo::MutexLock lock(m_lock);
  if (m_finishing || m_finished) return;
  m_current = current;
  m_total = total;
  m_pending = true;
  if (!m_thread.joinable()) {
    m_thread = std::thread(&ProgressRelay::Loop, this);
  }
  m_wake.notify_one();
}

void ProgressRelay::Finish(bool deliverPending) {
  std::thread thread;
  {
    olvo::MutexLock lock(m_lock);
    if (m_finished) return;
    m_finishing = true;
    m_deliverLast = deliverPending;
    if (!deliverPending) m_pending = false;
    // Moved out under the lock, so that the join below runs without it: Loop needs the lock to
    // end.
    thread = std::move(m_thread);
  }
  m_wake.notify_one();
  if (thread.joinable()) thread.join();
  olvo::MutexLock lock(m_lock);
  m_finished = true;
}

void ProgressRelay::Loop() {
  olvo::PrepareSignalStack();
  olvo::MutexLock lock(m_lock);
  for (;;) {
    lock.Wait(m_wake, [this]() OLVO_REQUIRES(m_lock) { return m_pending || m_finishing; });
    if (!m_pending) return;  // finishing with nothing left to deliver
    if (m_finishing && !m_deliverLast) return;
    const UINT64 current = m_current, total = m_total;
    m_pending = false;
    lock.Unlock();
    m_deliver(current, total);
    lock.Lock();
  }
}
