#pragma once
// The user interface's entry to file work on the earbuds. This is its core:
// the listener slot, the current task through which the user interface
// aborts the running work, the last task id, the relay lock and the listing
// flag. The requests and relays build on it.
#include <atomic>
#include <mutex>

class IFileServiceManager;

// A task as the user interface can abandon it.
class ITaskProviderDelegate {
 public:
  virtual void OnTaskAborted() = 0;

 protected:
  ~ITaskProviderDelegate() = default;
};

class SFileServiceManager {
 public:
  SFileServiceManager() = default;
  virtual ~SFileServiceManager() = default;
  SFileServiceManager(const SFileServiceManager&) = delete;
  SFileServiceManager& operator=(const SFileServiceManager&) = delete;

  // The current task: the one initialised last.
  void SetCurrentTask(ITaskProviderDelegate* task);
  // Clears the slot only while it still holds `task`: a newer task stays.
  // Once it returns, no abort through the slot reaches `task` any more.
  void ClearCurrentTask(ITaskProviderDelegate* task);
  ITaskProviderDelegate* GetCurrentTask() const;
  // Aborts the current task, if any. FALSE when there is none.
  bool AbortCurrentTask();

  // The user interface's view or popup, stored before it starts a request.
  std::atomic<IFileServiceManager*> m_listener{nullptr};
  std::atomic<int> m_lastTaskID{-1};
  std::recursive_mutex m_relayLock;
  std::atomic<int> m_listing{0};

 private:
  // Held while the slot changes and while an abort runs through it.
  mutable std::recursive_mutex m_currentLock;
  ITaskProviderDelegate* m_currentTask = nullptr;  // guarded by m_currentLock
};
