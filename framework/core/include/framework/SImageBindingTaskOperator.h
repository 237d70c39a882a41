#pragma once
// The one worker that produces binding images' pictures. At most one
// request waits: a newer request replaces the waiting one, so a list that
// scrolls fast never builds a backlog of pictures no longer on screen.
// Finished images are announced on the user-interface thread through the
// dispatcher.
#include <deque>

#include "framework/SThreadBase.h"
#include "framework/SWaitableEvent.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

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
  ~SImageBindingTaskOperator() override OLVO_EXCLUDES(m_queueLock);

  // The process's worker (started by the application at start-up).
  static SImageBindingTaskOperator& GetInstance();

  // Queues the task, taking it over; it replaces a waiting request for the
  // same key, and only the newest `limit` requests are kept.
  void AddTask(SImageBindingTask* task) OLVO_EXCLUDES(m_queueLock);
  int GetWaitingCount() OLVO_EXCLUDES(m_queueLock);
  void SetWaitingLimit(int limit) OLVO_EXCLUDES(m_queueLock);

 protected:
  unsigned Run() override OLVO_EXCLUDES(m_queueLock);

 private:
  unsigned RunTasks() OLVO_EXCLUDES(m_queueLock);

  olvo::Mutex m_queueLock;
  std::deque<SImageBindingTask*> m_queue OLVO_GUARDED_BY(m_queueLock);  // newest first
  // Set while the queue is not empty; set and reset only under m_queueLock.
  SWaitableEvent m_queueEvent{SWaitableEvent::Reset::Manual};
  int m_limit OLVO_GUARDED_BY(m_queueLock) = 1;
  // The worker's thread alone runs the tasks (loads the pictures).
  OLVO_SEQUENCE_CHECKER(m_runSequence);
};
