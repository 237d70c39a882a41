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

void SFileServiceManager::SetCurrentTask(ITaskProviderDelegate* task) {
  std::lock_guard<std::recursive_mutex> hold(m_currentLock);
  m_currentTask = task;
}

void SFileServiceManager::ClearCurrentTask(ITaskProviderDelegate* task) {
  std::lock_guard<std::recursive_mutex> hold(m_currentLock);
  if (m_currentTask == task) m_currentTask = nullptr;
}

ITaskProviderDelegate* SFileServiceManager::GetCurrentTask() const {
  std::lock_guard<std::recursive_mutex> hold(m_currentLock);
  return m_currentTask;
}

bool SFileServiceManager::AbortCurrentTask() {
  // Held during the abort: a task leaving the slot waits for it to end.
  std::lock_guard<std::recursive_mutex> hold(m_currentLock);
  if (m_currentTask == nullptr) return false;
  m_currentTask->OnTaskAborted();
  return true;
}
