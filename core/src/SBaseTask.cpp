#include "core/SBaseTask.h"

#include "core/LiveObjects.h"
#include "core/STaskManager.h"
#include "tarnic/Log.h"

SBaseTask::SBaseTask(STaskManager* manager, const CoreTimings& timings) : m_manager(manager) {
  ++olvo::core::LiveObjects::Tasks();
  TLOG(1, L"enter");
  m_jobThread = std::make_unique<SJobThread>(timings);
  m_endEvent = std::make_shared<SWaitableEvent>(SWaitableEvent::Reset::Automatic);
  m_taskID = m_manager != nullptr ? m_manager->NextTaskID() : 0;
  m_jobThread->SetTaskID(m_taskID.load());
  TLOG(1, L"RegisterTask: %d", m_taskID.load());
  SetTaskState(TaskWaiting);
}

SBaseTask::~SBaseTask() {
  TLOG(1, L"s: %d", m_taskID.load());
  Shutdown();
  SetTaskState(TaskCreated);
  m_endEvent->Set();
  m_info.reset();
  m_plugin = nullptr;
  TLOG(1, L"e");
  --olvo::core::LiveObjects::Tasks();
}

void SBaseTask::Shutdown() {
  m_jobThread.reset();
  // A task freed before its end (a manager going away stops the job
  // thread without it) still owes the creator the abort's word.
  if (m_pluginEnd.exchange(kPluginEndPast) == kPluginEndOwed) TellPluginOfTheEnd();
}

void SBaseTask::SetTaskState(int state) {
  const int old = m_state.exchange(state);
  TLOG(1, L"taskID: %d, %d->%d", m_taskID.load(), old, state);
}

void SBaseTask::StartThread() {
  if (!m_jobThread) return;
  TLOG(1, L"threadID/TaskID: %d/%d", m_jobThread->GetTaskID(), m_taskID.load());
  if (m_jobThread->GetTaskID() != m_taskID.load()) {
    TLOG(3, L"SJobThread not equal task");
    return;
  }
  SetTaskState(TaskRunning);
  m_jobThread->SetEndEventDelegate(this);
  m_jobThread->Start();
}

void SBaseTask::OnEndTaskEvent(int taskID) {
  TLOG(1, L"s_taskID: %d, taskState: %d, JobError: %d", taskID, m_state.load(), m_error.load());
  // An abort's word to the creator waited for this end (see DropQueuedJobs);
  // told before the end event, which a manager stopping may wait for.
  if (m_pluginEnd.exchange(kPluginEndPast) == kPluginEndOwed) TellPluginOfTheEnd();
  m_endEvent->Set();
  if (m_state.load() == TaskCreated) {
    TLOG(3, L"already task is empty");
    return;
  }
  SetTaskState(TaskRanToCompletion);
  if (m_manager != nullptr) m_manager->ClearRemovedTask(m_taskID.load());
  TLOG(1, L"e");
}

void SBaseTask::OnTaskEvent(int /*taskID*/) {}

void SBaseTask::OnTaskAborted() {
  TLOG(1, L"enter");
  DropQueuedJobs();
  if (!IsOnItsJobThread() && m_manager != nullptr && m_manager->CancelRunningJob(m_taskID.load())) return;
  if (m_jobThread) m_jobThread->CancelCurrentJob();
}

void SBaseTask::SetCurrentJobFail() {
  TLOG(1, L"enter");
  SetErrorUnlessDisconnected(JobErrorFailed);
}

void SBaseTask::SetErrorUnlessDisconnected(int error) {
  // Whatever else ends a task, one that lost its earbuds says so.
  int expected = m_error.load();
  while (expected != JobErrorDisconnected && !m_error.compare_exchange_weak(expected, error)) {
  }
}

void SBaseTask::SetCurrentJobCancel() {
  TLOG(1, L"enter");
  DropQueuedJobs();
  if (m_jobThread) m_jobThread->CancelCurrentJob();
}

void SBaseTask::DropQueuedJobs() {
  if (m_jobThread) m_jobThread->RunQueue().Clear();
  SetErrorUnlessDisconnected(JobErrorCancelled);
  // The creator (the transfer's popup closes on it) hears of the end only
  // once the running job has ended: each earbud's copy takes the cancel
  // only between blocks and removes its partial file after that.
  int none = kPluginEndNone;
  const bool running = m_jobThread && m_state.load() == TaskRunning;
  if (!running || !m_pluginEnd.compare_exchange_strong(none, kPluginEndOwed)) {
    if (none != kPluginEndOwed) TellPluginOfTheEnd();
  }
}

void SBaseTask::TellPluginOfTheEnd() {
  if (IPluginTaskEndEventDelegate* plugin = m_plugin.load()) plugin->OnPluginTaskEndEvent(m_taskID.load());
}

void SBaseTask::SetCurrentJobDisconnect() {
  TLOG(1, L"enter");
  if (m_jobThread) m_jobThread->RunQueue().Clear();
  m_error = JobErrorDisconnected;
}

void SBaseTask::DetachDelegates() {
  if (m_jobThread) m_jobThread->DetachDelegates();
}
