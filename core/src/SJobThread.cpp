#include "core/SJobThread.h"

#include "core/LiveObjects.h"
#include "core/SBaseJob.h"
#include "tarnic/Log.h"

// ---- SJobQueue ----

bool SJobQueue::Add(SBaseJob* job) {
  olvo::MutexLock hold(m_lock);
  if (!m_accepting) return false;
  m_jobs.push_back(job);
  m_event.Set();
  return true;
}

void SJobQueue::FreeAllJobs() {
  std::deque<SBaseJob*> jobs;
  {
    olvo::MutexLock hold(m_lock);
    TLOG(1, L"s_CheckState/jobsCount: %d/%d", 0, static_cast<int>(m_jobs.size()));
    jobs.swap(m_jobs);
    m_event.ResetEvent();
  }
  // Outside the lock: a job may wait here for its device jobs' ends.
  int handled = 0;
  for (SBaseJob* job : jobs) {
    TLOG(1, L"pJob_%d/%d/%d", job->GetJobID(), -1, job->GetState());
    try {
      job->SetOwner(nullptr);
      job->AwaitDeviceJobEnds();
      delete job;
    } catch (...) {
      TLOG(3, L"Exception");
    }
    ++handled;
  }
  TLOG(1, L"e_destructCount: %d, jobsCount: %d", handled, static_cast<int>(Size()));
}

int SJobQueue::GetVisibleJobCount() const {
  olvo::MutexLock hold(m_lock);
  int count = 0;
  for (SBaseJob* job : m_jobs)
    if (job->m_visible.load() == 1) ++count;
  return count;
}

void SJobQueue::Clear() {
  olvo::MutexLock hold(m_lock);
  m_jobs.clear();
}

void SJobQueue::StopAccepting() {
  olvo::MutexLock hold(m_lock);
  m_accepting = false;
}

size_t SJobQueue::Size() const {
  olvo::MutexLock hold(m_lock);
  return m_jobs.size();
}

SBaseJob* SJobQueue::Front() const {
  olvo::MutexLock hold(m_lock);
  return m_jobs.empty() ? nullptr : m_jobs.front();
}

void SJobQueue::Close() {
  olvo::MutexLock hold(m_lock);
  m_accepting = false;
  m_event.ResetEvent();
}

void SJobQueue::FinishFront(const SBaseJob* job) {
  olvo::MutexLock hold(m_lock);
  if (!m_jobs.empty() && m_jobs.front() == job) m_jobs.pop_front();
  if (m_jobs.empty()) m_event.ResetEvent();
}

std::deque<SBaseJob*> SJobQueue::Jobs() const {
  olvo::MutexLock hold(m_lock);
  return m_jobs;
}

// ---- SJobThread ----

SJobThread::SJobThread(const CoreTimings& timings) : m_timings(timings) { ++olvo::core::LiveObjects::JobThreads(); }

SJobThread::~SJobThread() {
  TLOG(1, L"s_ThreadID: %d", m_taskID.load());
  m_delegate = nullptr;
  m_runQueue.StopAccepting();
  // No thread is killed: the current job is cancelled (which always ends
  // its wait) until the body has returned.
  for (;;) {
    CancelCurrentJob();
    if (SThreadBase::Stop()) break;
    TLOG(3, L"job thread of task %d has not stopped yet; waiting", m_taskID.load());
  }
  Join();
  m_ownedJobs.FreeAllJobs();
  TLOG(1, L"e_ThreadID: %d", m_taskID.load());
  --olvo::core::LiveObjects::JobThreads();
}

void SJobThread::AddJob(SBaseJob* job) {
  // Once the queue ran dry (or the thread was stopped) the thread runs
  // nothing more: the queue refuses the job, which would only keep its
  // event set.
  if (!m_runQueue.Add(job)) TLOG(3, L"task %d takes no more jobs; job kept but not run", m_taskID.load());
  m_ownedJobs.Add(job);
}

void SJobThread::CancelCurrentJob() {
  SBaseJob* job;
  std::vector<SBaseJob*> writing;
  {
    olvo::MutexLock hold(m_jobLock);
    job = m_current;
    // A copy let the thread go on once it began: the file before the
    // current one may still be being written, and the cancel stops it too.
    // One whose data is written lands and is reported as it would have.
    for (SBaseJob* flying : m_inFlight) {
      if (flying->IsBeingWritten()) writing.push_back(flying);
    }
    if (job == nullptr && writing.empty()) return;
    ++m_cancelling;
  }
  // Outside the lock: the cancel may wait seconds for the earbuds, and
  // whoever waits meanwhile for this thread (a silencing, the next job)
  // must not wait for that. The job stays current, and alive, until the
  // cancel has ended (RunJobs waits for it).
  struct Ended {
    SJobThread& thread;
    ~Ended() {
      olvo::MutexLock hold(thread.m_jobLock);
      --thread.m_cancelling;
      thread.m_cancelsEnded.notify_all();
    }
  } ended{*this};
  // In the order they were run; the jobs in flight live until the thread
  // goes. The current job hears first that a cancel is coming: a copy
  // waiting for the files before it to begin (which their cancel ends)
  // must not queue its own meanwhile.
  if (job != nullptr) job->AnnounceCancel();
  for (SBaseJob* flying : writing) flying->_Cancel_();
  if (job != nullptr) job->_Cancel_();
}

void SJobThread::DetachDelegates() {
  // The end-event delegate stays: the task's end is what lets the manager
  // remove it and start the next one.
  std::vector<SBaseJob*> reporting;
  {
    olvo::MutexLock hold(m_jobLock);
    reporting = m_inFlight;
    if (m_current != nullptr) reporting.push_back(m_current);
  }
  // The jobs outlive this call: only the destructor frees jobs. Cleared
  // outside the lock, since clearing waits for a report under way.
  for (SBaseJob* job : reporting) job->SetOwner(nullptr);
}

void SJobThread::AwaitJobsInFlight() {
  std::vector<SBaseJob*> flying;
  {
    olvo::MutexLock hold(m_jobLock);
    flying.swap(m_inFlight);
  }
  for (SBaseJob* job : flying) job->AwaitDeviceJobEnds();
}

bool SJobThread::Stop() {
  TLOG(1, L"s_ThreadID: %d", m_taskID.load());
  m_runQueue.StopAccepting();
  CancelCurrentJob();
  SThreadBase::Stop();
  m_runQueue.Clear();
  TLOG(1, L"e_ThreadID: %d", m_taskID.load());
  return true;
}

void SJobThread::EndQueue() {
  OLVO_CHECK_SEQUENCE(m_runSequence);
  m_runQueue.Close();
  m_ended = true;
  if (ITaskEndEventDelegate* d = m_delegate.load()) d->OnEndTaskEvent(m_taskID.load());
}

unsigned SJobThread::Run() {
  m_runner = std::this_thread::get_id();
  const unsigned code = RunJobs();
  OLVO_DETACH_SEQUENCE(m_runSequence);
  m_runner = std::thread::id();
  return code;
}

unsigned SJobThread::RunJobs() {
  OLVO_CHECK_SEQUENCE(m_runSequence);
  const int taskID = m_taskID.load();
  TLOG(1, L"s_threadID: %d", taskID);
  const int visibleCount = m_runQueue.GetVisibleJobCount();
  TLOG(1, L"queue count/visibleCount: %d/%d", static_cast<int>(m_runQueue.Size()), visibleCount);
  if (m_runQueue.Size() == 0) EndQueue();
  for (;;) {
    const int which = SWaitableEvent::WaitAny({&StopEvent(), &m_runQueue.Event()});
    if (which == 0) {
      TLOG(1, L"e_%d", taskID);
      return 0;
    }
    if (which != 1 || m_ended.load()) continue;
    if (ITaskEndEventDelegate* d = m_delegate.load()) d->OnTaskEvent(taskID);
    while (SBaseJob* job = m_runQueue.Front()) {
      TLOG(1, L"queue count: %d, pJob: %d", static_cast<int>(m_runQueue.Size()), job->GetJobID());
      if (m_runQueue.Size() == 1) job->m_lastJob = 1;
      SBaseJob* earlier = nullptr;
      {
        // A cancel empties the queue before it looks for the current job:
        // a job it emptied away does not start.
        olvo::MutexLock hold(m_jobLock);
        if (m_runQueue.Front() != job) continue;
        m_current = job;
        std::erase_if(m_inFlight, [](SBaseJob* flying) { return !flying->IsInFlight(); });
        if (!m_inFlight.empty()) earlier = m_inFlight.back();
      }
      // The job before may still be flushing its copies: this one's
      // reports come after its end.
      job->FollowJob(earlier);
      job->m_visibleIndex = m_visibleDone.load();
      job->m_visibleCount = m_fixedCountSet.load() ? m_fixedCount.load() : visibleCount;
      TLOG(1, L"_Do_ s");
      job->_Do_();
      TLOG(1, L"_Do_ e");
      {
        olvo::MutexLock hold(m_jobLock);
        // A cancel under way reaches the job as if it had come while the
        // job ran: no cancel reaches a job that is no longer current.
        hold.Wait(m_cancelsEnded, [&]() OLVO_REQUIRES(m_jobLock) { return m_cancelling == 0; });
        m_current = nullptr;
        if (job->IsInFlight()) m_inFlight.push_back(job);
      }
      if (job->m_visible.load() != 0) ++m_visibleDone;
      // The job being run is the first entry, unless a cancel emptied the
      // queue meanwhile.
      m_runQueue.FinishFront(job);
    }
    // The task ends only once every job's device jobs have ended, and
    // their reports have gone.
    AwaitJobsInFlight();
    EndQueue();
  }
}
