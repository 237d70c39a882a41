#pragma once
// One user-level operation on the earbuds (list, transfer, delete): an id, a
// job thread of its own and a state that the task manager schedules by.
#include <atomic>
#include <memory>

#include "core/FileServiceDelegates.h"
#include "core/SFileServiceManager.h"
#include "core/SJobThread.h"
#include "framework/SWaitableEvent.h"

class STaskManager;

enum TaskState : int {
  TaskCreated = 0,
  TaskWaiting = 1,
  TaskWaitingForDevice = 2,
  TaskRunning = 3,
  TaskRanToCompletion = 4,
};

enum JobError : int { JobErrorNone = 0, JobErrorFailed = 2, JobErrorCancelled = 4, JobErrorDisconnected = 7 };

// Flags a task kind shares with its jobs.
class SBaseTaskInfo {
 public:
  virtual ~SBaseTaskInfo() = default;
};

class SBaseTask : public ITaskEndEventDelegate, public ITaskProviderDelegate {
 public:
  // Registers the task: the next id of `manager`.
  explicit SBaseTask(STaskManager* manager, const CoreTimings& timings = CoreTimings::Defaults());
  virtual ~SBaseTask();
  SBaseTask(const SBaseTask&) = delete;
  SBaseTask& operator=(const SBaseTask&) = delete;

  // ITaskEndEventDelegate (job thread).
  void OnEndTaskEvent(int taskID) override;
  void OnTaskEvent(int taskID) override;
  // ITaskProviderDelegate: the user abandons the task. The task counts as
  // cancelled at once; the running job's cancel, which waits for the
  // earbuds, is made by the manager's worker while the manager runs the task.
  void OnTaskAborted() override;

  virtual void ClearOnwerDelegateForTask() {}
  virtual SBaseTaskInfo* GetTaskInfo() { return m_info.get(); }
  // Whether the program, when it is closed, lets this task run to its end
  // rather than cut it short (see STaskManager::WaitForWorkToFinish).
  virtual bool FinishesBeforeExit() const { return false; }
  // Whether the user asked for this task (an add, a balance, a delete, a
  // firmware copy), as against work the program does by itself (a
  // listing): offers wait for the user's work to end.
  virtual bool StartedByUser() const { return false; }

  // Task manager only.
  void StartThread();
  void SetCurrentJobFail();
  void SetCurrentJobCancel();
  // The part of the cancel that waits for nothing: the queued jobs dropped
  // and the error set. The creator is told of the end at once when no job
  // runs, else at the task's end (once the running job's copies stopped).
  void DropQueuedJobs();
  // Empties the run queue and sets error 7; the running job ends when its
  // device jobs report.
  void SetCurrentJobDisconnect();
  // Neither the task nor its owner hears from the running job again.
  void DetachDelegates();
  // The last step before the task is deleted, while the whole object still
  // lives: leaves the current-task slot, stops the job thread and frees the
  // jobs once their device jobs have ended; tells the creator of an abort
  // whose end the job thread never reported. Idempotent.
  void Shutdown();

  int GetTaskID() const { return m_taskID.load(); }
  int GetTaskState() const { return m_state.load(); }
  void SetTaskState(int state);
  int GetError() const { return m_error.load(); }
  void SetError(int error) { m_error = error; }
  void SetPluginReceiver(IPluginTaskEndEventDelegate* receiver) { m_plugin = receiver; }
  IPluginTaskEndEventDelegate* GetPluginReceiver() const { return m_plugin.load(); }
  // Signalled when the task ends and when it is destroyed; shared so that a
  // waiter may outlive the task.
  std::shared_ptr<SWaitableEvent> GetEndEvent() const { return m_endEvent; }
  SJobThread* GetJobThread() const { return m_jobThread.get(); }
  // The caller is the task's job thread (one of its jobs).
  bool IsOnItsJobThread() const { return m_jobThread && m_jobThread->RunsOnThisThread(); }

 protected:
  void SetTaskInfo(std::unique_ptr<SBaseTaskInfo> info) { m_info = std::move(info); }

 private:
  void TellPluginOfTheEnd();
  // Sets `error` unless the task is already "disconnected": a failure or a
  // cancel that comes after the unplug does not hide it.
  void SetErrorUnlessDisconnected(int error);

  // Whether an abort's word to the creator waits for the task's end.
  static constexpr int kPluginEndNone = 0, kPluginEndOwed = 1, kPluginEndPast = 2;
  std::atomic<int> m_pluginEnd{kPluginEndNone};
  STaskManager* const m_manager;
  std::atomic<int> m_taskID{-1};
  std::atomic<IPluginTaskEndEventDelegate*> m_plugin{nullptr};
  std::atomic<int> m_error{JobErrorNone};
  std::unique_ptr<SBaseTaskInfo> m_info;
  std::atomic<int> m_state{TaskCreated};
  std::unique_ptr<SJobThread> m_jobThread;
  std::shared_ptr<SWaitableEvent> m_endEvent;
};
