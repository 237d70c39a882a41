#pragma once
// Hands byte progress from a copying thread to a receiver on one delivery
// thread of its own, so that the copy never waits for the receiver.
//
// At most one delivery runs at a time. Reports that arrive meanwhile are
// folded into the latest one, which is delivered next, so the receiver
// always learns the final figure. The thread starts with the first report.
//
// Post and Finish may come from any thread (the copy posts, a cancel or the
// job's end finishes): every field is under the relay's lock, and the
// receiver is called outside it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "olvo/mutex.h"
#include "olvo/types.h"

class ProgressRelay {
 public:
  using Deliver = std::function<void(UINT64 current, UINT64 total)>;

  explicit ProgressRelay(Deliver deliver);
  ~ProgressRelay();
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

  // Never waits for a delivery. Ignored once the relay has finished.
  void Post(UINT64 current, UINT64 total) OLVO_EXCLUDES(m_lock);
  // Ends the delivery thread and joins it; a report still waiting is
  // delivered first when `deliverPending`, else dropped. Not from the
  // delivery thread itself.
  void Finish(bool deliverPending) OLVO_EXCLUDES(m_lock);

 private:
  void Loop() OLVO_EXCLUDES(m_lock);

  Deliver m_deliver;
  mutable olvo::Mutex m_lock;
  std::condition_variable m_wake;
  bool m_pending OLVO_GUARDED_BY(m_lock) = false;
  bool m_finishing OLVO_GUARDED_BY(m_lock) = false;
  bool m_finished OLVO_GUARDED_BY(m_lock) = false;
  bool m_deliverLast OLVO_GUARDED_BY(m_lock) = false;
  UINT64 m_current OLVO_GUARDED_BY(m_lock) = 0;
  UINT64 m_total OLVO_GUARDED_BY(m_lock) = 0;
  std::thread m_thread OLVO_GUARDED_BY(m_lock);  // started by Post, joined by Finish outside the lock
};
