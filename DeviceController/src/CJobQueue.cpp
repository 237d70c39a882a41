/*
 * Keeps jobs in the order they were pushed and hands them to a worker that sleeps until there is
 * one. WaitForJob leaves the job it returns at the front, so the worker must call Pop once it has
 * run it; until then Front and Size still count it. m_lock guards the deque and the activated
 * flag.
 */
#include "devicecontroller/CJobQueue.h"

#include <utility>

#include "devicecontroller/CDeviceJob.h"
#include "tarnic/Log.h"

namespace {
const wchar_t* const kPush = L"CJobQueue::Push";
}

CJobQueue::~CJobQueue() = default;

bool CJobQueue::Push(std::shared_ptr<CDeviceJob> job) {
  if (!job) return false;
  {
    olvo::MutexLock lock(m_lock);
    if (!m_activated) {
      _Log(1, kPush, __LINE__, L"[JobQueue] Not Activated");
      return false;
    }
    _Log(1, kPush, __LINE__, L"[JobQueue] => ID[%d]", job->GetJobID());
    m_jobs.push_back(std::move(job));
  }
  m_changed.notify_all();
  return true;
}

void CJobQueue::Pop() {
  std::shared_ptr<CDeviceJob> first;
  {
    olvo::MutexLock lock(m_lock);
    if (m_jobs.empty()) return;
    // Moved out under the lock but released after it, so that the job's destructor does not run
    // with m_lock held.
    first = std::move(m_jobs.front());
    m_jobs.pop_front();
  }
  const int id = first->GetJobID();
  // The job is freed here unless someone cancelling it still holds it.
  first.reset();
  _Log(1, L"CJobQueue::Pop", __LINE__, L"[JobQueue] ID[%d] Deleted", id);
  _Log(1, L"CJobQueue::Pop", __LINE__, L"[JobQueue] Popped");
}

std::deque<std::shared_ptr<CDeviceJob>> CJobQueue::TakeAll() {
  _Log(1, L"CJobQueue::FreeAllJobs", __LINE__, L"[JobQueue] Free All jobs");
  olvo::MutexLock lock(m_lock);
  return std::exchange(m_jobs, {});
}

std::shared_ptr<CDeviceJob> CJobQueue::Front() const {
  olvo::MutexLock lock(m_lock);
  return m_jobs.empty() ? nullptr : m_jobs.front();
}

size_t CJobQueue::Size() const {
  olvo::MutexLock lock(m_lock);
  return m_jobs.size();
}

std::shared_ptr<CDeviceJob> CJobQueue::WaitForJob(const std::function<bool()>& exitRequested) {
  olvo::MutexLock lock(m_lock);
  lock.Wait(m_changed, [&]() OLVO_REQUIRES(m_lock) { return exitRequested() || !m_jobs.empty(); });
  // An exit request wins over queued jobs, which stay in the deque for TakeAll.
  if (exitRequested()) return nullptr;
  return m_jobs.front();
}

void CJobQueue::Wake() {
  // Taking the lock orders the caller's exit request before the waiter's check.
  { olvo::MutexLock lock(m_lock); }
  m_changed.notify_all();
}

// Refuses later pushes only; jobs already queued stay.
void CJobQueue::Deactivate() {
  olvo::MutexLock lock(m_lock);
  m_activated = false;
}

bool CJobQueue::IsActivated() const {
  olvo::MutexLock lock(m_lock);
  return m_activated;
}
