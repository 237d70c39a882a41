#pragma once
// The file services' ways to the user-interface thread: the two requests to
// the main window, and a lock taken without blocking that thread plainly.
#include <mutex>

struct STransferTaskInfo;

namespace olvo::core {

// Takes `lock`. On the user-interface thread it keeps delivering the
// dispatcher's queued records between short waits, so that a thread holding
// the lock while it waits for that thread (SDispatcher::InvokeSync) is
// answered. Elsewhere it simply locks.
void LockServingUi(std::recursive_mutex& lock);

// A lock_guard over LockServingUi.
class ServingUiLock {
 public:
  explicit ServingUiLock(std::recursive_mutex& lock) : m_lock(lock) { LockServingUi(m_lock); }
  ~ServingUiLock() { m_lock.unlock(); }
  ServingUiLock(const ServingUiLock&) = delete;
  ServingUiLock& operator=(const ServingUiLock&) = delete;

 private:
  std::recursive_mutex& m_lock;
};

// Asks the main window about a duplicate file and waits for the answer: 1
// goes on; anything else (also no receiver, no dispatcher, an ended loop)
// cancels.
int AskDuplicateFileQuestion(STransferTaskInfo& info);
// Tells the main window of the update service's menu thread, waiting until
// it was told (or could not be).
void SendUpdateServiceNotice(int wParam, int lParam);

}  // namespace olvo::core
