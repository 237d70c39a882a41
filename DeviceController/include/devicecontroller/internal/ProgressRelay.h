#pragma once
// Hands byte progress from a copying thread to a receiver on one delivery
// thread of its own, so that the copy never waits for the receiver.
//
// At most one delivery runs at a time. Reports that arrive meanwhile are
// folded into the latest one, which is delivered next, so the receiver
// always learns the final figure. The thread starts with the first report.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "olvo/types.h"

class ProgressRelay {
 public:
  using Deliver = std::function<void(UINT64 current, UINT64 total)>;

  explicit ProgressRelay(Deliver deliver);
  ~ProgressRelay();
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

  // Never waits for a delivery. Ignored once the relay has finished.
  void Post(UINT64 current, UINT64 total);
  // Ends the delivery thread and joins it; a report still waiting is
  // delivered first when `deliverPending`, else dropped. Not from the
  // delivery thread itself.
  void Finish(bool deliverPending);

 private:
  void Loop();

  Deliver m_deliver;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_pending = false;       // guarded by m_lock
  bool m_finishing = false;     // guarded by m_lock
  bool m_finished = false;      // guarded by m_lock
  bool m_deliverLast = false;   // guarded by m_lock
  UINT64 m_current = 0;         // guarded by m_lock
  UINT64 m_total = 0;           // guarded by m_lock
  std::thread m_thread;         // started under m_lock, joined by Finish
};
