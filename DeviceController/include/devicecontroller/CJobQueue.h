#pragma once
// The FIFO of an earbud's device jobs. It takes jobs until it is
// deactivated, when the earbud goes away.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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
  void Pop();
  // Takes every job out, in queue order.
  std::deque<std::shared_ptr<CDeviceJob>> TakeAll();
  std::shared_ptr<CDeviceJob> Front() const;
  size_t Size() const;

  // Waits until a job is queued or `exitRequested` holds (checked first,
  // and again after every Wake); the first job, or null to exit.
  std::shared_ptr<CDeviceJob> WaitForJob(const std::function<bool()>& exitRequested);
  void Wake();

  void Deactivate();
  bool IsActivated() const;

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<CDeviceJob>> m_jobs;  // guarded by m_lock
  bool m_activated = true;                         // guarded by m_lock
};
