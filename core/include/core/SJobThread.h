#pragma once
// A task's worker: runs the task's jobs one after another in the order they
// were added, tells the task when it begins and when its queue is exhausted,
// and owns the jobs until it is destroyed.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "core/CoreTimings.h"
#include "framework/SThreadBase.h"
#include "framework/SWaitableEvent.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

class SBaseJob;

// Called by the job thread on its own thread.
class ITaskEndEventDelegate {
 public:
  // The run queue is exhausted.
  virtual void OnEndTaskEvent(int taskID) = 0;
  // The thread has begun to run the jobs.
  virtual void OnTaskEvent(int taskID) = 0;

 protected:
  ~ITaskEndEventDelegate() = default;
};

// A locked list of jobs with a manual-reset event that is set while work
// was added and not yet drained.
class SJobQueue {
 public:
  SJobQueue() = default;
  virtual ~SJobQueue() = default;  // frees the entries, never the jobs
  SJobQueue(const SJobQueue&) = delete;
  SJobQueue& operator=(const SJobQueue&) = delete;

  // Appends and signals; FALSE when the queue no longer accepts.
  bool Add(SBaseJob* job) OLVO_EXCLUDES(m_lock);
  // Waits until each job's device jobs have ended, then deletes the jobs.
  void FreeAllJobs() OLVO_EXCLUDES(m_lock);
  int GetVisibleJobCount() const OLVO_EXCLUDES(m_lock);
  // Empties the list without deleting any job.
  void Clear() OLVO_EXCLUDES(m_lock);
  void StopAccepting() OLVO_EXCLUDES(m_lock);
  // In one step: accepts no more jobs and resets the event (the thread
  // runs nothing more).
  void Close() OLVO_EXCLUDES(m_lock);
  size_t Size() const OLVO_EXCLUDES(m_lock);
  SBaseJob* Front() const OLVO_EXCLUDES(m_lock);
  // `job` has run: removed if it is still the first entry (a cancel may
  // have emptied the list meanwhile); the event is reset once the list is
  // empty.
  void FinishFront(const SBaseJob* job) OLVO_EXCLUDES(m_lock);
  SWaitableEvent& Event() { return m_event; }
  // Every job of the list (a copy).
  std::deque<SBaseJob*> Jobs() const OLVO_EXCLUDES(m_lock);

 private:
  // Each method takes it once and does its whole step under it, so it is
  // not recursive and nobody outside takes it.
  mutable olvo::Mutex m_lock;
  std::deque<SBaseJob*> m_jobs OLVO_GUARDED_BY(m_lock);
  SWaitableEvent m_event{SWaitableEvent::Reset::Manual};
  bool m_accepting OLVO_GUARDED_BY(m_lock) = true;
};

class SJobThread : public SThreadBase {
 public:
  explicit SJobThread(const CoreTimings& timings = CoreTimings::Defaults());
  // Cancels the current job and joins the thread without a limit (logging
  // each second), then frees every job once its device jobs have ended.
  ~SJobThread() override;

  // Before the thread starts. A job added once the queue ran dry is kept
  // (and freed with the others) but never run.
  void AddJob(SBaseJob* job);
  // Stops the thread for the task manager: no more jobs, the current one
  // cancelled, the thread stopped, the run queue emptied. Always true.
  bool Stop() OLVO_EXCLUDES(m_jobLock);

  // The run queue as the task's cancel empties it.
  SJobQueue& RunQueue() { return m_runQueue; }
  // Cancels the current job, if any, and a job in flight whose data is
  // still being written. The job's cancel (which may wait seconds for the
  // earbuds) runs outside the thread's lock; the job stays current until it
  // has returned.
  void CancelCurrentJob() OLVO_EXCLUDES(m_jobLock);
  // Clears the current job's owner: nobody hears from that job again. The
  // task still learns that its queue ended.
  void DetachDelegates() OLVO_EXCLUDES(m_jobLock);

  void SetTaskID(int id) { m_taskID = id; }
  int GetTaskID() const { return m_taskID.load(); }
  void SetEndEventDelegate(ITaskEndEventDelegate* d) { m_delegate = d; }
  void SetFixedVisibleCount(int count) {
    m_fixedCount = count;
    m_fixedCountSet = true;
  }
  bool IsEnded() const { return m_ended.load(); }
  // The caller is this thread, inside its body.
  bool RunsOnThisThread() const { return m_runner.load() == std::this_thread::get_id(); }
  int GetVisibleJobsDone() const { return m_visibleDone.load(); }

 protected:
  unsigned Run() override;
  DWORD GetStopTimeout() const override { return m_timings.jobThreadStopMs; }

 private:
  unsigned RunJobs() OLVO_EXCLUDES(m_jobLock);
  void EndQueue() OLVO_EXCLUDES(m_jobLock);
  // Waits until the jobs that let the thread go on before their device
  // jobs ended have ended.
  void AwaitJobsInFlight() OLVO_EXCLUDES(m_jobLock);

  const CoreTimings m_timings;
  SJobQueue m_runQueue;
  std::atomic<bool> m_ended{false};
  std::atomic<int> m_taskID{0};
  // The jobs being run and flushed, and the cancels under way. Taken
  // before the run queue's lock; never held while calling a job.
  olvo::Mutex m_jobLock;
  std::condition_variable m_cancelsEnded;
  SBaseJob* m_current OLVO_GUARDED_BY(m_jobLock) = nullptr;
  // Cancels of m_current running outside the lock.
  int m_cancelling OLVO_GUARDED_BY(m_jobLock) = 0;
  // Jobs whose _Do_ returned while their copies were still being flushed,
  // in the order run.
  std::vector<SBaseJob*> m_inFlight OLVO_GUARDED_BY(m_jobLock);
  std::atomic<std::thread::id> m_runner{};  // the thread inside Run; none outside it
  OLVO_SEQUENCE_CHECKER(m_runSequence);     // Run's thread alone runs the jobs
  std::atomic<int> m_visibleDone{0};
  std::atomic<bool> m_fixedCountSet{false};
  std::atomic<int> m_fixedCount{0};
  std::atomic<ITaskEndEventDelegate*> m_delegate{nullptr};
  SJobQueue m_ownedJobs;
};
