#pragma once
// The process's scheduler of tasks: starts a task's job thread when its turn
// has come and a device is ready, learns from the notification centre when
// the earbuds become ready or go away, removes and deletes ended tasks, and
// cancels tasks on request.
//
// Ownership: a task leaves the list only under the manager lock, and whoever
// takes it off hands it to the manager's one worker thread, which alone
// stops job threads and deletes tasks. Tasks taken off while running (a
// removal, StopTaskManager) are kept aside and reclaimed after their end.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CoreTimings.h"
#include "core/SBaseTask.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "framework/SNotificationCenter.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

// What the device host asks of the task manager.
class IDeviceHostTasks {
 public:
  virtual void StopTaskManager(bool detach) = 0;
  virtual void DeviceNotifiedEvent() = 0;

 protected:
  ~IDeviceHostTasks() = default;
};

class STaskManager : public INotificationCenterDelegate, public IDeviceHostTasks {
 public:
  static constexpr int kDeviceReadyNotification = 0;  // posted on event 4
  static constexpr int eDeviceDisconnected = 1;
  static constexpr int eDeviceReady = 2;

  // Observes 1 and 2 at `centre` (null: the process's centre).
  explicit STaskManager(SNotificationCenter* centre = nullptr, const CoreTimings& timings = CoreTimings::Defaults());
  // Stops observing, cancels and joins every task, and reclaims them all.
  ~STaskManager() override;
  STaskManager(const STaskManager&) = delete;
  STaskManager& operator=(const STaskManager&) = delete;

  // Takes the task over.
  void AddTask(SBaseTask* task) OLVO_EXCLUDES(m_lock);
  // A task that has not started is removed. A running one is cancelled:
  // on its own job thread at once; from any other thread by the worker,
  // so that the caller never waits for the earbuds (the task's end is its
  // end event). With `detach` its receivers hear nothing more once this
  // returns.
  void CancelTask(int taskID, bool detach) OLVO_EXCLUDES(m_lock);
  // Has the worker cancel the running job of that task, when the task is
  // listed and running; false otherwise.
  bool CancelRunningJob(int taskID) OLVO_EXCLUDES(m_lock);
  // The user abandons that task (SBaseTask::OnTaskAborted), when it is
  // listed; false otherwise. The task lives through the abort, which runs
  // on the calling thread outside the manager's lock.
  bool AbortTask(int taskID) OLVO_EXCLUDES(m_lock);
  // Takes every task off the list, cancels the running ones (silencing
  // them with `detach`) and waits a bounded time for their ends. The
  // cancels and the silencing run outside the manager's lock: they wait for
  // the tasks' receivers and the earbuds, which may ask this manager.
  void StopTaskManager(bool detach) override OLVO_EXCLUDES(m_lock);
  // Whether the task that runs, or runs next, is one to finish before the
  // program ends (SBaseTask::FinishesBeforeExit). A task waiting for a
  // device does not count: nothing would start it.
  bool HasWorkToFinish() const OLVO_EXCLUDES(m_lock);
  // Waits until HasWorkToFinish no longer holds (the task ended, or went
  // with its earbud, and what runs next is no such task), at most
  // `milliseconds`; true when it no longer holds. StopTaskManager ends the
  // wait.
  bool WaitForWorkToFinish(DWORD milliseconds) OLVO_EXCLUDES(m_lock);
  // Whether a task the user asked for (SBaseTask::StartedByUser) is
  // listed, running or waiting for its turn.
  bool HasUserWork() const OLVO_EXCLUDES(m_lock);
  // The removal handling, on the device host's worker.
  void DeviceNotifiedEvent() override OLVO_EXCLUDES(m_lock);
  void Event_Notified(int id, intptr_t arg) override OLVO_EXCLUDES(m_lock);
  // The task's job thread reports its end.
  void ClearRemovedTask(int taskID) OLVO_EXCLUDES(m_lock);
  SBaseTask* FindTask(int taskID) OLVO_EXCLUDES(m_lock);
  SBaseTaskInfo* GetTaskInfo(int taskID) OLVO_EXCLUDES(m_lock);
  void OnJobFailed(DeviceJobEvent event, int taskID) OLVO_EXCLUDES(m_lock);
  // A device job of the task ended cancelled without anyone asking: its
  // earbud was removed. The task ends "disconnected" even when its end
  // comes before the removal handling.
  void OnJobDisconnected(int taskID) OLVO_EXCLUDES(m_lock);

  // The next task id: 1, 2, 3, ... never reused.
  int NextTaskID() { return ++m_taskCounter; }
  bool IsDeviceReady() const { return m_deviceReady.load(); }
  size_t GetTaskCount() const OLVO_EXCLUDES(m_lock);
  const CoreTimings& Timings() const { return m_timings; }
  // Waits until the worker has nothing left to do (tests).
  void WaitUntilIdle() OLVO_EXCLUDES(m_lock);

 private:
  struct Work {
    enum Kind { StopEnded, RemoveSelected, Disconnected, Delete, CancelRunning, CancelJob } kind;
    int taskID = -1;
    SBaseTask* task = nullptr;
    int state = 0;
  };

  void ExecuteThreadLocked() OLVO_REQUIRES(m_lock);
  SBaseTask* GetNextExecutableTaskLocked() OLVO_REQUIRES(m_lock);
  SBaseTask* FindTaskLocked(int taskID) OLVO_REQUIRES(m_lock);
  bool HasWorkToFinishLocked() const OLVO_REQUIRES(m_lock);
  // Each removal comes twice: from the host's worker and as a notice.
  enum class RemovalPath { Worker, Notice };
  void HandleDisconnect(RemovalPath path) OLVO_EXCLUDES(m_lock);
  void Queue(const Work& work) OLVO_REQUIRES(m_lock);
  // A silencing or cancel of `task` runs outside the lock: the task lives
  // until it is done (Destroy waits for it).
  void BeginSilencingLocked(const SBaseTask* task) OLVO_REQUIRES(m_lock);
  void EndSilencingLocked(const SBaseTask* task) OLVO_REQUIRES(m_lock);
  void WorkerMain() OLVO_EXCLUDES(m_lock);
  void DoWork(const Work& work) OLVO_EXCLUDES(m_lock);
  // Waits until no cancel is silencing the task, then deletes it.
  void Destroy(SBaseTask* task) OLVO_EXCLUDES(m_lock);
  void ReportRemoval(SBaseTask* task) OLVO_EXCLUDES(m_lock);
  bool PauseBeforeStop() OLVO_EXCLUDES(m_lock);
  // Not under the lock when the list is a local one.
  static SBaseTask* TakeFromList(std::list<SBaseTask*>& list, int taskID);

  SNotificationCenter* const m_centre;
  const CoreTimings m_timings;
  std::atomic<int> m_taskCounter{0};
  std::atomic<bool> m_deviceReady{false};

  // Never held while calling a task, a job or a receiver (those may wait
  // for the earbuds or ask this manager); the manager's own methods use
  // the *Locked look-ups under it, so it is not recursive.
  mutable olvo::Mutex m_lock;
  std::condition_variable m_changed;
  std::list<SBaseTask*> m_tasks OLVO_GUARDED_BY(m_lock);     // in AddTask order
  // Taken off while running; reclaimed after their end.
  std::list<SBaseTask*> m_detached OLVO_GUARDED_BY(m_lock);
  std::deque<Work> m_work OLVO_GUARDED_BY(m_lock);
  bool m_busy OLVO_GUARDED_BY(m_lock) = false;  // the worker handles an item
  // Removals seen by each path; the path that is ahead handles a removal.
  int m_removalsByWorker OLVO_GUARDED_BY(m_lock) = 0;
  int m_removalsByNotice OLVO_GUARDED_BY(m_lock) = 0;
  // Tasks whose receivers a cancel clears, whose running job a stop
  // cancels, or that an abort reaches, outside the lock (clearing waits for their reports under way,
  // which may call this manager): kept alive until it is done.
  std::vector<const SBaseTask*> m_silencing OLVO_GUARDED_BY(m_lock);
  bool m_stopping OLVO_GUARDED_BY(m_lock) = false;
  std::thread m_worker;
  // The worker alone handles the queued items and deletes tasks (until the
  // destructor has joined it).
  OLVO_SEQUENCE_CHECKER(m_workerSequence);
};

// The process's task manager, made on first use.
STaskManager* AfxGetTaskManager();
// The process's task manager, or null while none was made.
STaskManager* AfxPeekTaskManager();
// Deletes the process's task manager (exit).
void AfxDeleteTaskManager();
