#pragma once
// The FIFO of an earbud's device jobs. It takes jobs until it is
// deactivated, when the earbud goes away.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "olvo/mutex.h"

class CDeviceJob;

class CJobQueue {
 public:
  CJobQueue() = default;
  ~CJobQueue();
  CJobQueue(const CJobQueue&) = delete;
  CJobQueue& operator=(const CJobQueue&) = delete;

  // Appends the job; false, leaving the job alone, once deactivated.
  bool Push(std::shared_ptr<CDeviceJob> job);
  // Drops the first job.
  // The job is let go outside the lock (its destructor may run here).
  void Pop() OLVO_EXCLUDES(m_lock);
  // Takes every job out, in queue order.
  std::deque<std::shared_ptr<CDeviceJob>> TakeAll();
  std::shared_ptr<CDeviceJob> Front() const;
  size_t Size() const;

  // Waits until a job is queued or `exitRequested` holds (checked first,
  // and again after every Wake); the first job, or null to exit.
  // `exitRequested` runs under the queue's lock: it may only read a flag.
  std::shared_ptr<CDeviceJob> WaitForJob(const std::function<bool()>& exitRequested) OLVO_EXCLUDES(m_lock);
  void Wake() OLVO_EXCLUDES(m_lock);

  void Deactivate();
  bool IsActivated() const;

 private:
  mutable olvo::Mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<CDeviceJob>> m_jobs OLVO_GUARDED_BY(m_lock);
  bool m_activated OLVO_GUARDED_BY(m_lock) = true;
};
