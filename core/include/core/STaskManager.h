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
  void AddTask(SBaseTask* task);
  // A task that has not started is removed. A running one is cancelled:
  // on its own job thread at once; from any other thread by the worker,
  // so that the caller never waits for the earbuds (the task's end is its
  // end event). With `detach` its receivers hear nothing more once this
  // returns.
  void CancelTask(int taskID, bool detach);
  // Has the worker cancel the running job of that task, when the task is
  // listed and running; false otherwise.
  bool CancelRunningJob(int taskID);
  void StopTaskManager(bool detach) override;
  // The removal handling, on the device host's worker.
  void DeviceNotifiedEvent() override;
  void Event_Notified(int id, intptr_t arg) override;
  // The task's job thread reports its end.
  void ClearRemovedTask(int taskID);
  SBaseTask* FindTask(int taskID);
  SBaseTaskInfo* GetTaskInfo(int taskID);
  void OnJobFailed(DeviceJobEvent event, int taskID);

  // The next task id: 1, 2, 3, ... never reused.
  int NextTaskID() { return ++m_taskCounter; }
  bool IsDeviceReady() const { return m_deviceReady.load(); }
  size_t GetTaskCount() const;
  const CoreTimings& Timings() const { return m_timings; }
  // Waits until the worker has nothing left to do (tests).
  void WaitUntilIdle();

 private:
  struct Work {
    enum Kind { StopEnded, RemoveSelected, Disconnected, Delete, CancelRunning, CancelJob } kind;
    int taskID = -1;
    SBaseTask* task = nullptr;
    int state = 0;
  };

  void ExecuteThreadLocked();
  SBaseTask* GetNextExecutableTaskLocked();
  void HandleDisconnect();
  void Queue(const Work& work);  // under m_lock
  void WorkerMain();
  void DoWork(const Work& work);
  // Waits until no cancel is silencing the task, then deletes it.
  void Destroy(SBaseTask* task);
  void ReportRemoval(SBaseTask* task);
  bool PauseBeforeStop();
  SBaseTask* TakeFromListLocked(std::list<SBaseTask*>& list, int taskID);

  SNotificationCenter* const m_centre;
  const CoreTimings m_timings;
  std::atomic<int> m_taskCounter{0};
  std::atomic<bool> m_deviceReady{false};

  // Recursive: the public look-ups (FindTask) are also used by the manager's
  // own methods while they hold it.
  mutable std::recursive_mutex m_lock;
  std::condition_variable_any m_changed;
  std::list<SBaseTask*> m_tasks;     // guarded by m_lock; in AddTask order
  std::list<SBaseTask*> m_detached;  // taken off while running; reclaimed after their end
  std::deque<Work> m_work;           // guarded by m_lock
  bool m_busy = false;               // the worker handles an item
  // Tasks whose receivers a cancel clears outside the lock (clearing waits
  // for their reports under way, which may call this manager): kept alive
  // until it is done.
  std::vector<const SBaseTask*> m_silencing;  // guarded by m_lock
  bool m_stopping = false;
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
