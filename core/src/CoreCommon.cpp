#include "core/CoreTimings.h"
#include "core/LiveObjects.h"
#include "core/SFileServiceManager.h"

const CoreTimings& CoreTimings::Defaults() {
  static const CoreTimings defaults;
  return defaults;
}

namespace olvo::core {
std::atomic<int>& LiveObjects::Tasks() {
  static std::atomic<int> count{0};
  return count;
}
std::atomic<int>& LiveObjects::JobThreads() {
  static std::atomic<int> count{0};
  return count;
}
std::atomic<int>& LiveObjects::Jobs() {
  static std::atomic<int> count{0};
  return count;
}
}  // namespace olvo::core

void SFileServiceManager::SetCurrentTask(ITaskProviderDelegate* task) { m_currentTask.Set(task); }

void SFileServiceManager::ClearCurrentTask(ITaskProviderDelegate* task) { m_currentTask.Clear(task); }

ITaskProviderDelegate* SFileServiceManager::GetCurrentTask() const { return m_currentTask.Get(); }

bool SFileServiceManager::AbortCurrentTask() {
  // Outside the slot's lock; a task leaving the slot waits for the abort.
  return m_currentTask.Call([](ITaskProviderDelegate& task) { task.OnTaskAborted(); });
}
