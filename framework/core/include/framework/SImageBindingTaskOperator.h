#pragma once
// The one worker that produces binding images' pictures. At most one
// request waits: a newer request replaces the waiting one, so a list that
// scrolls fast never builds a backlog of pictures no longer on screen.
// Finished images are announced on the user-interface thread through the
// dispatcher.
#include <deque>
#include <mutex>

#include "framework/SThreadBase.h"
#include "framework/SWaitableEvent.h"

class SBindingImage;

// One request; holds a reference on its image while it exists.
class SImageBindingTask {
 public:
  enum Kind { kImage = 0, kSecondImage = 1 };
  // Takes a reference on the target.
  SImageBindingTask(SBindingImage* target, int kind);
  virtual ~SImageBindingTask();
  SImageBindingTask(const SImageBindingTask&) = delete;
  SImageBindingTask& operator=(const SImageBindingTask&) = delete;

  SBindingImage* GetTarget() const { return m_target; }
  int GetKind() const { return m_kind; }
  BOOL started = FALSE;
  BOOL done = FALSE;

 private:
  int m_kind;
  SBindingImage* m_target;
};

class SImageBindingTaskOperator : public SThreadBase {
 public:
  SImageBindingTaskOperator() = default;
  // Stops the worker; requests still waiting are dropped unrun.
  ~SImageBindingTaskOperator() override;

  // The process's worker (started by the application at start-up).
  static SImageBindingTaskOperator& GetInstance();

  // Queues the task, taking it over; it replaces a waiting request for the
  // same key, and only the newest `limit` requests are kept.
  void AddTask(SImageBindingTask* task);
  int GetWaitingCount();
  void SetWaitingLimit(int limit);

 protected:
  unsigned Run() override;

 private:
  std::mutex m_queueLock;
  std::deque<SImageBindingTask*> m_queue;  // guarded by m_queueLock; newest first
  // Set while the queue is not empty; set and reset only under m_queueLock.
  SWaitableEvent m_queueEvent{SWaitableEvent::Reset::Manual};
  int m_limit = 1;  // guarded by m_queueLock
};
