#include "devicecontroller/CJobThread.h"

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
    std::lock_guard<std::mutex> lock(m_mapLock);
    m_jobs.try_emplace(id, job);  // an id already present keeps its entry
  }
  if (!m_queue.Push(job)) {
    {
      std::lock_guard<std::mutex> lock(m_mapLock);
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
    std::lock_guard<std::mutex> lock(m_mapLock);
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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_stopping = true;
    active = m_activeJob;
  }
  if (active) active->Cancel();
  Stop();
  FreeAllJobs();
  return true;
}

void CJobThread::FreeAllJobs() {
  for (const std::shared_ptr<CDeviceJob>& job : m_queue.TakeAll()) {
    {
      std::lock_guard<std::mutex> lock(m_mapLock);
      m_jobs.erase(job->GetJobID());
    }
    job->Refuse(kDeviceJobCancelled);
  }
}

DWORD CJobThread::Run() {
  for (;;) {
    _Log(1, kRun, __LINE__, L"event count is %d", 2);
    std::shared_ptr<CDeviceJob> job = m_queue.WaitForJob([this] { return IsExitRequested(); });
    if (!job) {
      _Log(1, kRun, __LINE__, L"[JobThread] Exit event raised");
      _Log(1, kRun, __LINE__, L"[JobThread] - (%d)", 1);
      return 0;
    }
    bool stopping;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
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
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_activeJob.reset();
    }
    _Log(1, kRun, __LINE__, L"[JobThread]SetActiveNull Finished, To Pop");
    {
      std::lock_guard<std::mutex> lock(m_mapLock);
      auto it = m_jobs.find(job->GetJobID());
      if (it != m_jobs.end() && it->second.lock() == job) m_jobs.erase(it);
    }
    job.reset();
    m_queue.Pop();
    _Log(1, kRun, __LINE__, L"[JobThread]Pop Finished");
  }
}
