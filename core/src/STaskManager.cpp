#include "core/STaskManager.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "tarnic/Log.h"

namespace {
olvo::Mutex g_instanceLock;
STaskManager* g_instance OLVO_GUARDED_BY(g_instanceLock) = nullptr;
}  // namespace

STaskManager* AfxGetTaskManager() {
  olvo::MutexLock hold(g_instanceLock);
  if (g_instance == nullptr) {
    TLOG(1, L"new STaskManager");
    g_instance = new STaskManager();
  }
  return g_instance;
}

STaskManager* AfxPeekTaskManager() {
  olvo::MutexLock hold(g_instanceLock);
  return g_instance;
}

void AfxDeleteTaskManager() {
  STaskManager* manager;
  {
    olvo::MutexLock hold(g_instanceLock);
    manager = g_instance;
    g_instance = nullptr;
  }
  delete manager;
}

STaskManager::STaskManager(SNotificationCenter* centre, const CoreTimings& timings)
    : m_centre(centre != nullptr ? centre : SNotificationCenter::GetInstance()), m_timings(timings) {
  m_worker = std::thread([this] { WorkerMain(); });
  m_centre->AddObserver(eDeviceDisconnected, this);
  m_centre->AddObserver(eDeviceReady, this);
}

STaskManager::~STaskManager() {
  TLOG(1, L"s");
  m_centre->RemoveObserver(eDeviceDisconnected, this);
  m_centre->RemoveObserver(eDeviceReady, this);
  StopTaskManager(true);
  {
    olvo::MutexLock hold(m_lock);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_worker.join();  // it handles every item queued so far first
  OLVO_DETACH_SEQUENCE(m_workerSequence);
  // What is left ran when the manager stopped: cancel, join and free.
  std::list<SBaseTask*> left;
  {
    olvo::MutexLock hold(m_lock);
    left.swap(m_detached);
    left.splice(left.end(), m_tasks);
  }
  for (SBaseTask* task : left) {
    if (SJobThread* thread = task->GetJobThread()) thread->Stop();
    Destroy(task);
  }
  TLOG(1, L"e");
}

size_t STaskManager::GetTaskCount() const {
  olvo::MutexLock hold(m_lock);
  return m_tasks.size();
}

void STaskManager::Queue(const Work& work) {
  m_work.push_back(work);
  m_changed.notify_all();
}

void STaskManager::AddTask(SBaseTask* task) {
  if (task == nullptr) return;
  olvo::MutexLock hold(m_lock);
  m_tasks.push_back(task);
  if (m_deviceReady.load()) {
    ExecuteThreadLocked();
  } else {
    TLOG(1, L"Device not Ready_taskID: %d", task->GetTaskID());
    task->SetTaskState(TaskWaitingForDevice);
  }
}

void STaskManager::ExecuteThreadLocked() {
  TLOG(1, L"enter");
  if (SBaseTask* next = GetNextExecutableTaskLocked()) next->StartThread();
}

SBaseTask* STaskManager::GetNextExecutableTaskLocked() {
  bool running = false;
  for (SBaseTask* task : m_tasks) {
    const int state = task->GetTaskState();
    if (state == TaskRunning) {
      TLOG(1, L"task is running: %d", task->GetTaskID());
      running = true;
    } else if (state == TaskWaiting) {
      if (!running) return task;
      TLOG(1, L"task is waiting: %d", task->GetTaskID());
    }
  }
  return nullptr;
}

SBaseTask* STaskManager::TakeFromList(std::list<SBaseTask*>& list, int taskID) {
  auto it = std::find_if(list.begin(), list.end(), [&](SBaseTask* t) { return t->GetTaskID() == taskID; });
  if (it == list.end()) return nullptr;
  SBaseTask* task = *it;
  list.erase(it);
  return task;
}

SBaseTask* STaskManager::FindTaskLocked(int taskID) {
  for (SBaseTask* task : m_tasks)
    if (task->GetTaskID() == taskID) return task;
  return nullptr;
}

SBaseTask* STaskManager::FindTask(int taskID) {
  olvo::MutexLock hold(m_lock);
  return FindTaskLocked(taskID);
}

SBaseTaskInfo* STaskManager::GetTaskInfo(int taskID) {
  olvo::MutexLock hold(m_lock);
  SBaseTask* task = FindTaskLocked(taskID);
  return task != nullptr ? task->GetTaskInfo() : nullptr;
}

void STaskManager::OnJobFailed(DeviceJobEvent event, int taskID) {
  olvo::MutexLock hold(m_lock);
  SBaseTask* task = FindTaskLocked(taskID);
  if (task != nullptr && event.DeviceJobError == kDeviceJobFailed) task->SetCurrentJobFail();
}

void STaskManager::OnJobDisconnected(int taskID) {
  olvo::MutexLock hold(m_lock);
  // A task the removal handling took already says so.
  if (SBaseTask* task = FindTaskLocked(taskID)) task->SetError(JobErrorDisconnected);
}

void STaskManager::BeginSilencingLocked(const SBaseTask* task) { m_silencing.push_back(task); }

void STaskManager::EndSilencingLocked(const SBaseTask* task) {
  m_silencing.erase(std::find(m_silencing.begin(), m_silencing.end(), task));
  m_changed.notify_all();
}

void STaskManager::CancelTask(int taskID, bool detach) {
  SBaseTask* task;
  {
    // Only the worker deletes tasks, and only after taking them off the
    // list under this lock: a task found here lives at least until the
    // worker has handled every item queued now.
    olvo::MutexLock hold(m_lock);
    task = FindTaskLocked(taskID);
    if (task == nullptr) {
      TLOG(3, L"ptask not found: %d", taskID);
      return;
    }
    TLOG(1, L"taskid/state: %d/%d", taskID, task->GetTaskState());
    if (task->GetTaskState() != TaskRunning) {
      TakeFromList(m_tasks, taskID);
      Queue({Work::RemoveSelected, taskID, task, task->GetTaskState()});
      return;
    }
    // Kept alive until the second hold below, also without `detach`: an
    // end queued meanwhile would let the worker delete it.
    BeginSilencingLocked(task);
  }
  if (detach) {
    // Silenced before this returns: the caller may be about to go away.
    // Outside the lock: clearing a receiver waits for its report under way,
    // and that report may call this manager. The task stays alive (the
    // worker's Destroy waits), and the cancel is queued only afterwards,
    // so that its end reaches no receiver cleared here.
    task->ClearOnwerDelegateForTask();
    task->DetachDelegates();
  }
  {
    // Under the same hold as the look at the task below: once the silencing
    // has ended, the worker may delete the task.
    olvo::MutexLock hold(m_lock);
    EndSilencingLocked(task);
    if (!task->IsOnItsJobThread()) {
      // The cancel waits until the earbuds' running device jobs took it,
      // which may take seconds, and may need the user-interface thread
      // meanwhile: the worker makes it, and the task's end comes as its
      // end event.
      Queue({Work::CancelRunning, taskID, task, TaskRunning});
      return;
    }
  }
  // A job giving up its own task: the task lives until this thread ended,
  // and the job's next step must find the task cancelled.
  task->SetCurrentJobCancel();
}

bool STaskManager::CancelRunningJob(int taskID) {
  olvo::MutexLock hold(m_lock);
  SBaseTask* task = FindTaskLocked(taskID);
  if (task == nullptr || task->GetTaskState() != TaskRunning) return false;
  Queue({Work::CancelJob, taskID, task, TaskRunning});
  return true;
}

bool STaskManager::AbortTask(int taskID) {
  SBaseTask* task;
  {
    // Only the worker deletes tasks, and it waits for a silencing to end.
    olvo::MutexLock hold(m_lock);
    task = FindTaskLocked(taskID);
    if (task == nullptr) return false;
    BeginSilencingLocked(task);
  }
  // Outside the lock: the abort tells the task's creator and asks this
  // manager to cancel the running job.
  task->OnTaskAborted();
  olvo::MutexLock hold(m_lock);
  EndSilencingLocked(task);
  return true;
}

void STaskManager::Event_Notified(int id, intptr_t /*arg*/) {
  if (id == eDeviceReady) {
    TLOG(1, L"eDeviceReady eType: %d", id);
    olvo::MutexLock hold(m_lock);
    m_deviceReady = true;
    for (SBaseTask* task : m_tasks) {
      if (task->GetTaskState() != TaskWaitingForDevice) continue;
      TLOG(1, L"Task StartThread: %d", task->GetTaskID());
      task->StartThread();
    }
  } else if (id == eDeviceDisconnected) {
    TLOG(1, L"eDeviceDisconnected eType: %d", id);
    m_deviceReady = false;
    HandleDisconnect(RemovalPath::Notice);
  }
}

bool STaskManager::HasWorkToFinishLocked() const {
  // The task that runs comes first in the list; with none running, the
  // first waiting one runs next.
  for (const SBaseTask* task : m_tasks) {
    const int state = task->GetTaskState();
    if (state == TaskRunning || state == TaskWaiting) return task->FinishesBeforeExit();
  }
  return false;
}

bool STaskManager::HasWorkToFinish() const {
  olvo::MutexLock hold(m_lock);
  return HasWorkToFinishLocked();
}

bool STaskManager::HasUserWork() const {
  olvo::MutexLock hold(m_lock);
  return std::any_of(m_tasks.begin(), m_tasks.end(), [](const SBaseTask* task) {
    const int state = task->GetTaskState();
    return (state == TaskRunning || state == TaskWaiting) && task->StartedByUser();
  });
}

bool STaskManager::WaitForWorkToFinish(DWORD milliseconds) {
  // Every change that can end it is made under the lock and wakes the
  // waiters: a task's end queues its removal, a removal or a stop takes the
  // tasks off the list.
  olvo::MutexLock hold(m_lock);
  return hold.WaitFor(m_changed, std::chrono::milliseconds(milliseconds),
                      [&]() OLVO_REQUIRES(m_lock) { return !HasWorkToFinishLocked(); });
}

void STaskManager::DeviceNotifiedEvent() {
  TLOG(1, L"eDeviceDisconnected");
  HandleDisconnect(RemovalPath::Worker);
}

void STaskManager::HandleDisconnect(RemovalPath path) {
  // Whichever removal path comes first takes the tasks; the worker then
  // handles each once. Running ones are kept aside until their end.
  olvo::MutexLock hold(m_lock);
  // The later path of the same removal takes nothing: the tasks listed by
  // then were added after it (a delete resumed as the earbud came back, when
  // the notice is late) and belong to the earbuds that are there now.
  int& mine = path == RemovalPath::Worker ? m_removalsByWorker : m_removalsByNotice;
  const int other = path == RemovalPath::Worker ? m_removalsByNotice : m_removalsByWorker;
  if (++mine <= other) {
    TLOG(1, L"this removal was handled already");
    return;
  }
  TLOG(1, L"tasklist count: %d", static_cast<int>(m_tasks.size()));
  std::list<SBaseTask*> taken;
  taken.swap(m_tasks);
  for (SBaseTask* task : taken) {
    const int state = task->GetTaskState();
    TLOG(1, L"Task Stop: %d_%d", task->GetTaskID(), state);
    task->SetError(JobErrorDisconnected);
    if (state == TaskRunning) m_detached.push_back(task);
    Queue({Work::Disconnected, task->GetTaskID(), task, state});
  }
}

void STaskManager::ClearRemovedTask(int taskID) {
  TLOG(1, L"enter_nTaskID: %d", taskID);
  olvo::MutexLock hold(m_lock);
  TLOG(1, L"_deleteTaskIDList: %d", taskID);
  Queue({Work::StopEnded, taskID, nullptr, TaskRanToCompletion});
}

void STaskManager::StopTaskManager(bool detach) {
  TLOG(1, L"s");
  std::vector<std::shared_ptr<SWaitableEvent>> ends;
  std::vector<SBaseTask*> running;
  {
    olvo::MutexLock hold(m_lock);
    std::list<SBaseTask*> taken;
    taken.swap(m_tasks);
    m_changed.notify_all();  // nothing is left to finish
    for (SBaseTask* task : taken) {
      const int state = task->GetTaskState();
      TLOG(1, L"current task: %d_%d_%d", task->GetTaskID(), task->GetError(), state);
      if (state == TaskRunning) {
        // Cancelled below, outside the lock; alive until then.
        running.push_back(task);
        BeginSilencingLocked(task);
      }
      if (state == TaskRunning || state == TaskRanToCompletion) {
        // Reclaimed after its end; waited for below.
        TLOG(1, L"Do not delete Task: %d", state);
        m_detached.push_back(task);
        ends.push_back(task->GetEndEvent());
      } else {
        TLOG(1, L"SAFE_DELETE Task: %d", state);
        Queue({Work::Delete, task->GetTaskID(), task, state});
      }
    }
  }
  // Outside the lock: clearing a receiver waits for its report under way,
  // the cancel tells the creator and waits until the earbuds took it, and
  // any of them may ask this manager meanwhile.
  for (SBaseTask* task : running) {
    if (detach) {
      task->ClearOnwerDelegateForTask();
      task->DetachDelegates();
    }
    task->SetCurrentJobCancel();
  }
  if (!running.empty()) {
    olvo::MutexLock hold(m_lock);
    for (SBaseTask* task : running) EndSilencingLocked(task);
  }
  // The events are shared: a task reclaimed meanwhile leaves them valid.
  for (const auto& end : ends) {
    const bool ended = end->Wait(m_timings.taskEndWaitMs);
    TLOG(1, L"destruct WaitForSingleObject e: %x", ended ? 0 : 0x102);
  }
  TLOG(1, L"e");
}

void STaskManager::WaitUntilIdle() {
  olvo::MutexLock hold(m_lock);
  hold.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) { return m_work.empty() && !m_busy; });
}

bool STaskManager::PauseBeforeStop() {
  olvo::MutexLock hold(m_lock);
  return !hold.WaitFor(m_changed, std::chrono::milliseconds(m_timings.removalPauseMs),
                       [&]() OLVO_REQUIRES(m_lock) { return m_stopping; });
}

void STaskManager::WorkerMain() {
  for (;;) {
    Work work;
    {
      olvo::MutexLock hold(m_lock);
      m_busy = false;
      m_changed.notify_all();
      hold.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) { return m_stopping || !m_work.empty(); });
      if (m_work.empty()) return;  // stopping, and nothing left
      work = m_work.front();
      m_work.pop_front();
      m_busy = true;
    }
    try {
      DoWork(work);
    } catch (...) {
      TLOG(3, L"try catch error: taskID: %d/%d", work.taskID, 0);
    }
  }
}

void STaskManager::DoWork(const Work& work) {
  OLVO_CHECK_SEQUENCE(m_workerSequence);
  switch (work.kind) {
    case Work::StopEnded: {
      TLOG(1, L"DeleteTaskID: %d", work.taskID);
      PauseBeforeStop();
      SBaseTask* task;
      bool removedWhileRunning = false;
      {
        olvo::MutexLock hold(m_lock);
        task = TakeFromList(m_tasks, work.taskID);
        if (task == nullptr) {
          task = TakeFromList(m_detached, work.taskID);
          removedWhileRunning = task != nullptr;
        }
      }
      if (task == nullptr) {
        TLOG(3, L"Task not found: %d", work.taskID);
        break;
      }
      TLOG(1, L"Stop s_taskID: %d", work.taskID);
      if (SJobThread* thread = task->GetJobThread()) thread->Stop();
      TLOG(1, L"Stop e_taskID: %d", work.taskID);
      // A task taken off while running was told of its removal then.
      if (!removedWhileRunning) ReportRemoval(task);
      Destroy(task);
      break;
    }
    case Work::RemoveSelected:
      ReportRemoval(work.task);
      Destroy(work.task);
      break;
    case Work::Delete:
      Destroy(work.task);
      break;
    case Work::CancelRunning:
    case Work::CancelJob: {
      // Looked up again: an end queued before this cancel may have taken
      // the task off the list and freed it already. Only this worker frees
      // tasks, so a task found here lives through the call.
      SBaseTask* task = FindTask(work.taskID);
      if (task == nullptr) break;
      if (work.kind == Work::CancelRunning) {
        task->SetCurrentJobCancel();  // the task ends through its job thread
      } else if (SJobThread* thread = task->GetJobThread()) {
        thread->CancelCurrentJob();
      }
      break;
    }
    case Work::Disconnected: {
      SBaseTask* task = work.task;
      IPluginTaskEndEventDelegate* plugin = task->GetPluginReceiver();
      if (work.state == TaskRunning) {
        // Kept aside until its end; the running job is cancelled so that
        // the end comes.
        task->SetCurrentJobDisconnect();
        if (SJobThread* thread = task->GetJobThread()) thread->CancelCurrentJob();
      }
      if ((work.state == TaskRunning || work.state == TaskRanToCompletion) && plugin != nullptr) {
        TLOG(1, L"OnPluginTaskDisconnectEvent s");
        plugin->OnPluginTaskDisconnectEvent(work.taskID);
        TLOG(1, L"OnPluginTaskDisconnectEvent e");
      }
      if (work.state != TaskRunning) {
        TLOG(1, L"Task delete & NULL");
        Destroy(task);
      }
      break;
    }
  }
  olvo::MutexLock hold(m_lock);
  if (!m_stopping) ExecuteThreadLocked();
}

void STaskManager::ReportRemoval(SBaseTask* task) {
  OLVO_CHECK_SEQUENCE(m_workerSequence);
  const int id = task->GetTaskID();
  TLOG(1, L"current task: %d_%d_%d", id, task->GetError(), task->GetTaskState());
  IPluginTaskEndEventDelegate* plugin = task->GetPluginReceiver();
  if (plugin == nullptr) return;
  TLOG(1, L"OnPluginTaskEndEvent s");
  plugin->OnPluginTaskEndEvent(id);
  TLOG(1, L"OnPluginTaskEndEvent e");
  if (task->GetError() == JobErrorDisconnected) {
    TLOG(1, L"OnPluginTaskDisconnectEvent s");
    plugin->OnPluginTaskDisconnectEvent(id);
    TLOG(1, L"OnPluginTaskDisconnectEvent e");
  }
}

void STaskManager::Destroy(SBaseTask* task) {
  OLVO_CHECK_SEQUENCE(m_workerSequence);
  {
    olvo::MutexLock hold(m_lock);
    hold.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) {
      return std::find(m_silencing.begin(), m_silencing.end(), task) == m_silencing.end();
    });
  }
  task->Shutdown();  // while the whole task still lives
  delete task;
}
