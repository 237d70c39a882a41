#include "devicecontroller/CJobThread.h"

#include <vector>

#include "devicecontroller/CDeviceJob.h"
#include "tarnic/Log.h"

namespace {
const wchar_t* const kRun = L"CJobThread::Run";
}

CJobThread::~CJobThread() { StopJobs(); }

int CJobThread::AddJob(std::shared_ptr<CDeviceJob> job) {
  if (!job) return -1;
  const int id = job->GetJobID();
  {
    olvo::MutexLock lock(m_mapLock);
    m_jobs.try_emplace(id, job);  // an id already present keeps its entry
  }
  if (!m_queue.Push(job)) {
    {
      olvo::MutexLock lock(m_mapLock);
      auto it = m_jobs.find(id);
      if (it != m_jobs.end() && it->second.lock() == job) m_jobs.erase(it);
    }
    job->Refuse(kDeviceJobCancelled);
  }
  return id;
}

bool CJobThread::CancelJob(int jobID) {
  std::shared_ptr<CDeviceJob> job;
  {
    olvo::MutexLock lock(m_mapLock);
    auto it = m_jobs.find(jobID);
    if (it != m_jobs.end()) job = it->second.lock();
  }
  if (!job) return false;
  job->Cancel();
  return true;
}

bool CJobThread::StopJobs() {
  m_queue.Deactivate();
  if (!IsStarted()) {
    FreeAllJobs();
    return true;
  }
  std::shared_ptr<CDeviceJob> active;
  {
    olvo::MutexLock lock(m_lock);
    m_stopping = true;
    active = m_activeJob;
  }
  if (active) active->Cancel();
  Stop();
  EndPendingJobs();
  FreeAllJobs();
  return true;
}

void CJobThread::EndPendingJobs() {
  std::vector<std::shared_ptr<CDeviceJob>> ran;
  {
    olvo::MutexLock lock(m_mapLock);
    for (const auto& [id, weak] : m_jobs) {
      if (auto job = weak.lock()) ran.push_back(std::move(job));
    }
  }
  for (const std::shared_ptr<CDeviceJob>& job : ran) {
    // Their data is written; what is left (the flush) cannot be stopped,
    // and is short.
    if (job->GetState() == CDeviceJob::kRunning) job->Cancel();
    // Also a job that has its result may still be raising its end event,
    // which must be over before its receiver can go.
    if (!job->WaitUntilEnded(0)) {
      _Log(1, L"CJobThread::StopJobs", __LINE__, L"waiting for job %d to end", job->GetJobID());
      job->WaitUntilEnded(Event::kInfinite);
    }
  }
}

void CJobThread::FreeAllJobs() {
  for (const std::shared_ptr<CDeviceJob>& job : m_queue.TakeAll()) {
    {
      olvo::MutexLock lock(m_mapLock);
      m_jobs.erase(job->GetJobID());
    }
    job->Refuse(kDeviceJobCancelled);
  }
}

void CJobThread::ForgetEnded(const std::shared_ptr<CDeviceJob>& job) {
  // A job whose work goes on elsewhere stays findable, so that a cancel
  // still reaches it; it leaves once it is gone. Only this job's entry and
  // those of jobs left pending are looked at: the map holds every queued
  // job, and walking it after each job made a long queue quadratic.
  olvo::MutexLock lock(m_mapLock);
  const int id = job->GetJobID();
  const bool pending = job->GetState() == CDeviceJob::kRunning;
  if (auto it = m_jobs.find(id); it != m_jobs.end()) {
    const std::shared_ptr<CDeviceJob> entry = it->second.lock();
    if (!entry || (!pending && entry == job)) {
      m_jobs.erase(it);
    } else if (pending && entry == job) {
      m_pendingIds.push_back(id);
    }
  }
  // Pending jobs end in the order they ran (their work finishes in turn):
  // those gone are at the front, and the look stops at the first that is
  // not. A long run of pending deletes made walking them all quadratic.
  while (!m_pendingIds.empty()) {
    const int pendingId = m_pendingIds.front();
    if (pendingId == id && pending) break;
    auto it = m_jobs.find(pendingId);
    if (it != m_jobs.end()) {
      if (!it->second.expired()) break;
      m_jobs.erase(it);
    }
    m_pendingIds.pop_front();
  }
}

size_t CJobThread::FindableJobs() {
  olvo::MutexLock lock(m_mapLock);
  return m_jobs.size();
}

DWORD CJobThread::Run() {
  for (;;) {
    _Log(1, kRun, __LINE__, L"event count is %d", 2);
    OLVO_CHECK_SEQUENCE(m_runSequence);
    std::shared_ptr<CDeviceJob> job = m_queue.WaitForJob([this] { return IsExitRequested(); });
    if (!job) {
      OLVO_DETACH_SEQUENCE(m_runSequence);
      _Log(1, kRun, __LINE__, L"[JobThread] Exit event raised");
      _Log(1, kRun, __LINE__, L"[JobThread] - (%d)", 1);
      return 0;
    }
    bool stopping;
    {
      olvo::MutexLock lock(m_lock);
      m_activeJob = job;
      stopping = m_stopping;
    }
    // A stop that came before the job became active did not see it; the
    // job is then cancelled here and ends without running.
    if (stopping) job->Cancel();
    _Log(1, kRun, __LINE__, L"[JobThread]SetActiveJob Finished, To Do");
    job->_Do_();
    _Log(1, kRun, __LINE__, L"[JobThread]Do Finished, To SetActiveNull");
    {
      olvo::MutexLock lock(m_lock);
      m_activeJob.reset();
    }
    _Log(1, kRun, __LINE__, L"[JobThread]SetActiveNull Finished, To Pop");
    ForgetEnded(job);
    job.reset();
    m_queue.Pop();
    _Log(1, kRun, __LINE__, L"[JobThread]Pop Finished");
  }
}
