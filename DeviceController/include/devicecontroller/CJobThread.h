#pragma once
// The thread that runs one earbud's device jobs, one at a time, in the
// order they were queued. A job whose work outlasts its Do (a copy being
// flushed) stays findable for cancels until it ends, while the thread runs
// the next job; stopping waits for such jobs to end.
//
// Jobs are shared between the queue, the thread and whoever cancels one, so
// a cancel never reaches a job that has been freed. A job the thread can no
// longer run (queued after the stop, or still queued when the thread
// stops) is completed at once: its start and end events carry
// kDeviceJobCancelled, so that nobody waits for it in vain.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devicecontroller/CJobQueue.h"
#include "devicecontroller/CThreadBase.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

class CDeviceJob;

class CJobThread : public CThreadBase {
 public:
  CJobThread() = default;
  ~CJobThread() override;

  // Takes the job over and queues it; returns its id (also when the queue
  // refused it, and the job has been completed and freed).
  int AddJob(std::shared_ptr<CDeviceJob> job) OLVO_EXCLUDES(m_mapLock, m_lock);
  // Cancels the queued or running job with that id; false when there is none.
  bool CancelJob(int jobID) OLVO_EXCLUDES(m_mapLock, m_lock);
  // Refuses further jobs, cancels the running one, stops the thread and
  // completes every job that never ran. Always true.
  bool StopJobs() OLVO_EXCLUDES(m_mapLock, m_lock);

  void SetStarted(bool started) { m_started.store(started); }
  bool IsStarted() const { return m_started.load(); }
  size_t QueuedJobs() const { return m_queue.Size(); }
  // Jobs a cancel can still reach: queued, running, or pending after their Do.
  size_t FindableJobs() OLVO_EXCLUDES(m_mapLock);

 protected:
  DWORD Run() override OLVO_EXCLUDES(m_mapLock, m_lock);
  void WakeForExit() override { m_queue.Wake(); }

 private:
  void FreeAllJobs() OLVO_EXCLUDES(m_mapLock);
  // Drops `job`'s entry once it has ended (keeps it while its work goes on),
  // and the entries of earlier pending jobs that are gone.
  void ForgetEnded(const std::shared_ptr<CDeviceJob>& job) OLVO_EXCLUDES(m_mapLock);
  // Cancels the jobs whose work goes on after their Do and waits for them.
  void EndPendingJobs() OLVO_EXCLUDES(m_mapLock, m_lock);

  CJobQueue m_queue;
  std::atomic<bool> m_started{false};
  std::shared_ptr<CDeviceJob> m_activeJob OLVO_GUARDED_BY(m_lock);
  bool m_stopping OLVO_GUARDED_BY(m_lock) = false;
  olvo::Mutex m_mapLock;
  // Run's thread alone takes jobs off the queue and runs them; a restart
  // runs on a new thread.
  OLVO_SEQUENCE_CHECKER(m_runSequence);
  std::map<int, std::weak_ptr<CDeviceJob>> m_jobs OLVO_GUARDED_BY(m_mapLock);  // queued, running and pending jobs
  std::deque<int> m_pendingIds OLVO_GUARDED_BY(m_mapLock);  // entries kept after their Do, in turn
};
