#include "core/SBaseJob.h"

#include <algorithm>
#include <chrono>

#include "core/DeviceLink.h"
#include "core/LiveObjects.h"
#include "core/STaskManager.h"
#include "tarnic/Log.h"

SBaseJob::SBaseJob() { ++olvo::core::LiveObjects::Jobs(); }

SBaseJob::~SBaseJob() {
  if (m_fromEarlier) {
    Chain& chain = *m_fromEarlier;
    olvo::MutexLock hold(chain.lock);
    // A release of this job's held reports under way still calls it.
    hold.Wait(chain.releaseOver, [&]() OLVO_REQUIRES(chain.lock) { return !chain.releasing; });
    if (chain.later == this) chain.later = nullptr;
  }
  m_listing.Set(nullptr);
  SetOwner(nullptr);
  // The device link calls this job until each of its device jobs has ended.
  // Whoever frees a job awaits that before deleting it (the derived part
  // must still be there while reports come); this is only the last guard.
  AwaitDeviceJobEnds();
  --olvo::core::LiveObjects::Jobs();
}

void SBaseJob::SetOwner(IJobEventDelegate* owner) {
  // Waits for a report under way to the previous owner.
  m_owner.Set(owner);
}

void SBaseJob::SetListingReceiver(IListingTaskEventDelegate* receiver) { m_listing.Set(receiver); }

void SBaseJob::_Do_() {
  m_completed.ResetEvent();
  m_cancelled.ResetEvent();
  {
    olvo::MutexLock hold(m_jobLock);
    if (m_cancelRequested.load() == 0 && m_state.load() != JobCancelled) m_state = JobRunning;
  }
  if (m_state.load() != JobRunning) return;
  bool overlap;
  {
    // Read here once: the device link's threads must not call into the
    // derived job, which may be going once its device jobs have ended.
    olvo::MutexLock hold(m_jobLock);
    m_mayOverlap = MayOverlap();
    overlap = m_mayOverlap;
  }
  // A few files wait queued for the earbud's writer, no more: this one's
  // device jobs join the queue once the file before those has begun. A
  // cancel that came meanwhile (it stops the files before, which ends the
  // wait) queues nothing more.
  if (overlap) AwaitEarlierBegun();
  if (!overlap || m_cancelRequested.load() == 0) Do();
  if (m_countMode.load() == 1 && m_deviceIDs.empty()) {
    // No earbud to work on: nothing would ever complete it.
    TLOG(3, L"no device ids: %s fails", m_jobName);
    m_failed = 1;
    m_state = JobCompleted;
    m_completed.Set();
  }
  {
    olvo::MutexLock hold(m_jobLock);
    m_doReturned = true;
    CheckMayGoOnLocked();
  }
  TLOG(1, L"Do WaitForMultipleObjects s: %d_%s", m_taskID.load(), m_jobName);
  const int which = SWaitableEvent::WaitAny({&m_completed, &m_cancelled, &m_mayGoOn});
  TLOG(1, L"Do WaitForMultipleObjects e: %d_%s_%u", m_taskID.load(), m_jobName, static_cast<unsigned>(which));
  if (which == 2) {
    // Every copy written: the next job goes on while they are flushed.
    TLOG(1, L"job %d goes on while its copies are flushed", m_jobID.load());
    return;
  }
  if (which != 1) return;
  // Ended by one earbud's cancelled device job (it was unplugged): the
  // others of this job would go on copying for a job that is over. Once a
  // cancel is requested, _Cancel_ has passed it on to every device job.
  if (m_cancelRequested.load() == 0) CancelPendingDeviceJobs();
  // Cancelled (by the user or by an unplug): over once every earbud has
  // stopped. A copy takes the cancel only between blocks and then removes
  // its partial file; the task's end must not come while an earbud is still
  // written.
  AwaitDeviceJobEnds();
}

void SBaseJob::_Cancel_() {
  int state;
  {
    olvo::MutexLock hold(m_jobLock);
    m_cancelRequested = 1;
    state = m_state.load();
  }
  // A Do waiting to queue more device jobs stops queuing.
  m_openChanged.notify_all();
  // Cancelled: one earbud's device job ended cancelled (it was unplugged)
  // and _Do_ may not have woken yet. Once this cancel is requested, _Do_
  // leaves the other earbuds' device jobs to it, so it cancels them too.
  if (state == JobRunning || state == JobCancelled) {
    TLOG(1, L"Cancel s");
    Cancel();
    TLOG(1, L"Cancel e");
    // A device job that never reports (or reported before the cancel)
    // must not keep _Do_ waiting.
    m_cancelled.Set();
  } else {
    TLOG(1, L"state: %d", state);
  }
}

void SBaseJob::AnnounceCancel() {
  olvo::MutexLock hold(m_jobLock);
  m_cancelRequested = 1;
}

void SBaseJob::SetDeviceJobID(int id, CString deviceID) {
  TLOG(1, L"addDeviceJob: %d", id);
  bool cancelNow = false;
  std::vector<std::shared_ptr<Chain>> release;
  {
    olvo::MutexLock hold(m_jobLock);
    m_jobID = id;
    // A refused id (-1) had its end event delivered already; it is recorded
    // as ended and counted only by that event.
    bool ended = id < 0;
    auto early = std::find(m_endedEarly.begin(), m_endedEarly.end(), id);
    if (!ended && early != m_endedEarly.end()) {
      ended = true;
      m_endedEarly.erase(early);
    }
    bool written = false;
    auto early2 = std::find(m_writtenEarly.begin(), m_writtenEarly.end(), id);
    if (id >= 0 && early2 != m_writtenEarly.end()) {
      written = true;
      m_writtenEarly.erase(early2);
    }
    bool started = written;
    auto early3 = std::find(m_startedEarly.begin(), m_startedEarly.end(), id);
    if (id >= 0 && early3 != m_startedEarly.end()) {
      started = true;
      m_startedEarly.erase(early3);
    }
    m_deviceJobs.push_back({id, deviceID, ended, written, started});
    m_recordsByID.emplace(id, m_deviceJobs.size() - 1);
    if (!ended) ++m_openRecords;
    if (!ended && !written) ++m_unwrittenRecords;
    if (!ended && !started) ++m_unstartedRecords;
    cancelNow = !ended && m_cancelRequested.load() != 0;
    m_deviceJobs.back().cancelSent = cancelNow;
    CheckMayGoOnLocked();
    m_endsChanged.notify_all();
    release = TakeReleaseLocked();
  }
  FinishRelease(std::move(release));
  // A cancel that came while Do was queuing reaches this one too.
  if (cancelNow && m_link != nullptr) m_link->CancelDeviceJob(deviceID, id);
}

std::vector<int> SBaseJob::GetDeviceJobIDs() const {
  olvo::MutexLock hold(m_jobLock);
  std::vector<int> ids;
  for (const auto& r : m_deviceJobs) ids.push_back(r.id);
  return ids;
}

void SBaseJob::CancelPendingDeviceJobs() {
  std::vector<DeviceJobRecord> pending;
  {
    olvo::MutexLock hold(m_jobLock);
    for (auto& r : m_deviceJobs) {
      if (r.ended || r.cancelSent) continue;
      r.cancelSent = true;
      pending.push_back(r);
    }
  }
  if (m_link == nullptr) return;
  for (const auto& r : pending) m_link->CancelDeviceJob(r.deviceID, r.id);
}

bool SBaseJob::RecordsEndedLocked() const { return m_requeuing == 0 && m_openRecords == 0; }

bool SBaseJob::CancelledLocked() const { return m_cancelRequested.load() != 0 || m_state.load() == JobCancelled; }

bool SBaseJob::AwaitOpenBelow(size_t open) {
  olvo::MutexLock hold(m_jobLock);
  m_openWanted = open;
  hold.Wait(m_openChanged, [&]() OLVO_REQUIRES(m_jobLock) { return CancelledLocked() || m_openRecords < open; });
  m_openWanted = 0;
  return !CancelledLocked();
}

SBaseJob::DeviceJobRecord* SBaseJob::FindRecordLocked(int id, bool anyState) {
  DeviceJobRecord* first = nullptr;
  size_t firstAt = 0;
  const auto [from, to] = m_recordsByID.equal_range(id);
  for (auto it = from; it != to; ++it) {
    DeviceJobRecord& record = m_deviceJobs[it->second];
    if ((anyState || !record.ended) && (first == nullptr || it->second < firstAt)) {
      first = &record;
      firstAt = it->second;
    }
  }
  return first;
}

void SBaseJob::MarkEndedLocked(DeviceJobRecord& record) {
  if (record.ended) return;
  record.ended = true;
  --m_openRecords;
  if (!record.written) --m_unwrittenRecords;
  if (!record.started) --m_unstartedRecords;
  if (m_openRecords < m_openWanted) m_openChanged.notify_all();
}

void SBaseJob::MarkWrittenLocked(DeviceJobRecord& record) {
  if (record.written) return;
  MarkStartedLocked(record);
  record.written = true;
  if (!record.ended) --m_unwrittenRecords;
}

void SBaseJob::MarkStartedLocked(DeviceJobRecord& record) {
  if (record.started) return;
  record.started = true;
  if (record.ended) return;
  // The job after this one may queue its device jobs now (AwaitBegun).
  if (--m_unstartedRecords == 0) m_endsChanged.notify_all();
}

bool SBaseJob::IsBeingWritten() const {
  olvo::MutexLock hold(m_jobLock);
  return m_unwrittenRecords > 0;
}

bool SBaseJob::AllEndedLocked() const {
  // The job after this one hears first what this job's end lets it report.
  return RecordsEndedLocked() && m_heldReleased.load() && (m_toLater.empty() || m_laterReleased);
}

void SBaseJob::AwaitDeviceJobEnds() {
  olvo::MutexLock hold(m_jobLock);
  const auto ended = [&]() OLVO_REQUIRES(m_jobLock) { return AllEndedLocked(); };
  while (!hold.WaitFor(m_endsChanged, std::chrono::seconds(1), ended))
    TLOG(3, L"job %d still waits for its device jobs to end", m_jobID.load());
}

bool SBaseJob::IsInFlight() const {
  olvo::MutexLock hold(m_jobLock);
  return !AllEndedLocked();
}

void SBaseJob::AwaitEarlierBegun() {
  // The copies looked at are those of the jobs that queued device jobs (a
  // check between two copies queues none); one no longer in flight has
  // begun long since. Queued behind kQueuedAhead - 1 files that may not
  // have begun, this one waits for the file before those.
  size_t copies = 0;
  for (SBaseJob* job = m_earlier; job != nullptr && job->IsInFlight(); job = job->m_earlier) {
    if (job->QueuedAny() && ++copies == kQueuedAhead) return job->AwaitBegun();
  }
}

bool SBaseJob::QueuedAny() const {
  olvo::MutexLock hold(m_jobLock);
  return !m_deviceJobs.empty();
}

void SBaseJob::AwaitBegun() {
  olvo::MutexLock hold(m_jobLock);
  // Only an overlapping job counts its starts; any other is over before
  // the job after it runs.
  if (!m_mayOverlap) return;
  hold.Wait(m_endsChanged,
            [&]() OLVO_REQUIRES(m_jobLock) { return m_unstartedRecords == 0 || RecordsEndedLocked(); });
}

void SBaseJob::AwaitEarlierJob() {
  if (m_earlier != nullptr) m_earlier->AwaitDeviceJobEnds();
}

void SBaseJob::AwaitEarlierJobsWhere(const std::function<bool(const SBaseJob&)>& match) {
  // A job that has ended ended after every job before it: the walk stops
  // there. The jobs live until the task's thread goes.
  for (SBaseJob* job = m_earlier; job != nullptr && job->IsInFlight(); job = job->m_earlier) {
    if (match(*job)) job->AwaitDeviceJobEnds();
  }
}

std::shared_ptr<SBaseJob::Chain> SBaseJob::LinkLater(SBaseJob* later) {
  olvo::MutexLock hold(m_jobLock);
  // Once its device jobs have ended, there is nothing to wait for.
  if (m_releasing || m_laterReleased || (RecordsEndedLocked() && m_heldReleased.load())) return nullptr;
  // A job that queued no device job (a check between two copies) passes on
  // the failures of the copy before it: the copy after it is the one an
  // earbud may drop behind them.
  auto chain = std::make_shared<Chain>(later, m_deviceJobs.empty() && m_fromEarlier ? m_fromEarlier->failures : m_failedOn);
  // Every job run while this one is in flight follows it (a check between
  // two copies, then the next copy): each is let go, in turn, at its end.
  m_toLater.push_back(chain);
  return chain;
}

void SBaseJob::FollowJob(SBaseJob* earlier) {
  if (earlier == nullptr || earlier == this) return;
  // Held from before the link: once linked, the earlier job's end may let
  // this job's reports go at once, on that job's thread, and nothing here
  // may undo that afterwards (the reports would be held, and this job in
  // flight, for ever).
  {
    olvo::RecursiveMutexLock hold(m_reportLock);
    m_earlierEnded = false;
    m_heldReleased = false;
  }
  std::shared_ptr<Chain> chain = earlier->LinkLater(this);
  if (!chain) {
    // The earlier job is over: nothing to wait for.
    olvo::RecursiveMutexLock hold(m_reportLock);
    m_earlierEnded = true;
    m_heldReleased = true;
    return;
  }
  m_earlier = earlier;
  m_fromEarlier = std::move(chain);
}

bool SBaseJob::EarlierFailedOn(const CString& deviceID) const {
  if (!m_fromEarlier) return false;
  FailedOn& failures = *m_fromEarlier->failures;
  olvo::MutexLock hold(failures.lock);
  return std::find(failures.earbuds.begin(), failures.earbuds.end(), deviceID) != failures.earbuds.end();
}

void SBaseJob::Report(std::function<void(IJobEventDelegate&)> report) {
  if (!m_fromEarlier) {
    // Never followed a job in flight: nothing to wait for.
    m_owner.Call(report);
    return;
  }
  olvo::RecursiveMutexLock hold(m_reportLock);
  if (!m_earlierEnded) {
    m_held.push_back(std::move(report));
    return;
  }
  m_owner.Call(report);
}

void SBaseJob::ReleaseReports() {
  {
    olvo::RecursiveMutexLock hold(m_reportLock);
    m_earlierEnded = true;
    // In their order, before any report that comes after them.
    for (auto& report : m_held) m_owner.Call(report);
    m_held.clear();
    m_heldReleased = true;
  }
  std::vector<std::shared_ptr<Chain>> release;
  {
    olvo::MutexLock hold(m_jobLock);
    CheckMayGoOnLocked();
    m_endsChanged.notify_all();
    // This job may have ended while its reports were held: the job after
    // it reports now.
    release = TakeReleaseLocked();
  }
  FinishRelease(std::move(release));
}

void SBaseJob::CheckMayGoOnLocked() {
  if (!m_doReturned || m_lastJob.load() != 0 || !m_mayOverlap || m_cancelRequested.load() != 0) return;
  if (m_state.load() != JobRunning || m_deviceJobs.size() < m_deviceIDs.size() || m_requeuing != 0) return;
  if (!RecordsEndedLocked()) m_mayGoOn.Set();
}

void SBaseJob::OnDeviceJobWritten(int jobID, CString deviceID) {
  TLOG(1, L"written: jID:%d,dID:%s", jobID, deviceID);
  olvo::MutexLock hold(m_jobLock);
  if (DeviceJobRecord* record = FindRecordLocked(jobID, true)) MarkWrittenLocked(*record);
  else m_writtenEarly.push_back(jobID);
  CheckMayGoOnLocked();
}

void SBaseJob::SignalCompleted() { m_completed.Set(); }

bool SBaseJob::IsFailure(int code) {
  // 8 (a delete found nothing left to delete) is a success.
  return code == kDeviceJobFailed || code == kDeviceJobException || code == kDeviceJobTimedOut;
}

int SBaseJob::ExpectedCompletions(int type) const {
  const int devices = static_cast<int>(m_deviceIDs.size());
  switch (type) {
    case kDeviceJobTransfer:
    case kDeviceJobListing:
    case kDeviceJobListingTargetPath:
      return devices;
    case kDeviceJobDelete: {
      const int files = m_filesPerDevice.load();
      return files == -1 ? devices : devices * files;
    }
    default:
      return 0;  // complete at once
  }
}

void SBaseJob::OnDeviceJobEvent(DeviceJobEvent event) {
  TLOG(1, L"s_jID:%d,dID:%s_jType:%d,eType:%d,eCode:%d", event.JobID, event.DeviceID, event.DeviceJobType,
       event.DeviceJobEventType, event.DeviceJobError);
  const bool ended = event.DeviceJobEventType == kDeviceJobEnded;
  if (ended && event.DeviceJobError == kDeviceJobCancelled && m_cancelRequested.load() == 0 &&
      EarlierFailedOn(event.DeviceID)) {
    // The earbud dropped this copy behind the earlier job's failed one:
    // the file is sent again rather than lost, and nobody hears of the
    // dropped attempt (nor of the second start).
    {
      olvo::MutexLock hold(m_jobLock);
      ++m_requeuing;
      m_requeuedOn.push_back(event.DeviceID);
    }
    TLOG(1, L"device job %d of %s was dropped behind a failed copy; sent again", event.JobID, event.DeviceID);
    const bool again = RequeueDropped(event);
    std::vector<std::shared_ptr<Chain>> release;
    {
      olvo::MutexLock hold(m_jobLock);
      --m_requeuing;
      if (again) {
        if (DeviceJobRecord* record = FindRecordLocked(event.JobID, false)) MarkEndedLocked(*record);
        else if (event.JobID >= 0) m_endedEarly.push_back(event.JobID);
        m_endsChanged.notify_all();
        release = TakeReleaseLocked();
      } else {
        auto requeued = std::find(m_requeuedOn.begin(), m_requeuedOn.end(), event.DeviceID);
        if (requeued != m_requeuedOn.end()) m_requeuedOn.erase(requeued);
      }
    }
    if (again) return FinishRelease(std::move(release));
  }
  bool relay = true;
  if (event.DeviceJobEventType == kDeviceJobStarted) {
    olvo::MutexLock hold(m_jobLock);
    auto requeued = std::find(m_requeuedOn.begin(), m_requeuedOn.end(), event.DeviceID);
    if (requeued != m_requeuedOn.end()) {
      m_requeuedOn.erase(requeued);
      relay = false;
    }
    // Begun on its earbud: the next file may join the earbud's queue now
    // (only a job that lets the job thread go on counts its starts).
    if (m_mayOverlap) {
      if (DeviceJobRecord* record = FindRecordLocked(event.JobID, false)) MarkStartedLocked(*record);
      else if (event.JobID >= 0) m_startedEarly.push_back(event.JobID);
    }
  }
  // A batch cancelled part-way may have failed files too.
  const bool failure =
      ended && (IsFailure(event.DeviceJobError) ||
                (event.Results && std::any_of(event.Results->begin(), event.Results->end(),
                                              [](const DeviceFileResult& file) { return IsFailure(file.result); })));
  if (failure) {
    // The job after this one may find its copy on that earbud dropped.
    olvo::MutexLock hold(m_failedOn->lock);
    m_failedOn->earbuds.push_back(event.DeviceID);
  }
  if (relay && (ended || !m_endsOnly)) {
    if (m_fromEarlier) {
      Report([event](IJobEventDelegate& owner) { owner.OnDeviceJobEvent(event); });
    } else {
      // Nothing to hold it for: passed on as it is, not copied into a held
      // report first.
      m_owner.Call([&](IJobEventDelegate& owner) { owner.OnDeviceJobEvent(event); });
    }
  }
  if (!ended) return;

  bool failNow = false;
  bool complete = false;
  bool cancelled = false;
  bool earbudGone = false;
  {
    olvo::MutexLock hold(m_jobLock);
    if (event.DeviceJobError == kDeviceJobCancelled) {
      TLOG(1, L"Canceled");
      m_state = JobCancelled;
      cancelled = true;
      m_openChanged.notify_all();
      // Nobody asked for this cancel: the earbud went away, and its end
      // here may come before the host hears of the removal.
      earbudGone = m_cancelRequested.load() == 0;
    }
    if (failure) {
      m_failed = 1;
      TLOG(1, L"Fail");
      failNow = m_lastJob.load() != 0;
    }
    if (m_countMode.load() == 1) {
      const int expected = ExpectedCompletions(event.DeviceJobType);
      if (expected == 0 || m_completions == expected) complete = true;
      ++m_completions;
    } else {
      complete = true;
    }
    if (complete && !cancelled) m_state = JobCompleted;
  }
  if (failNow) {
    TLOG(1, L"Fail_bLastSend");
    if (m_manager != nullptr) m_manager->OnJobFailed(event, m_taskID.load());
  }
  // Before anything wakes _Do_: the task's end must already say why.
  if (earbudGone && m_manager != nullptr) m_manager->OnJobDisconnected(m_taskID.load());
  if (cancelled) m_cancelled.Set();
  if (complete) m_completed.Set();
  TLOG(1, L"e");
  // Last: once this device job counts as ended, the job may be freed: the
  // lock is the last thing of it this thread touches, unless a release of
  // the later job keeps it.
  olvo::MutexLock hold(m_jobLock);
  if (DeviceJobRecord* record = FindRecordLocked(event.JobID, false)) {
    MarkEndedLocked(*record);
  } else if (event.JobID >= 0) {
    m_endedEarly.push_back(event.JobID);  // AddDeviceJob has not returned its id yet
  }
  CheckMayGoOnLocked();
  m_endsChanged.notify_all();
  std::vector<std::shared_ptr<Chain>> release = TakeReleaseLocked();
  if (release.empty()) return;
  hold.Unlock();
  FinishRelease(std::move(release));
}

std::vector<std::shared_ptr<SBaseJob::Chain>> SBaseJob::TakeReleaseLocked() {
  // Not before this job's own held reports have gone: the owner hears the
  // jobs in their order however many are in flight.
  if (m_toLater.empty() || m_laterReleased || m_releasing || !RecordsEndedLocked() || !m_heldReleased.load()) {
    return {};
  }
  // The job counts as ended (and may go) only once the release is over.
  m_releasing = true;
  return m_toLater;
}

void SBaseJob::FinishRelease(std::vector<std::shared_ptr<Chain>> chains) {
  if (chains.empty()) return;
  // The held reports go to the later jobs' owner outside the chain's lock:
  // the owner may take its own locks, and the later job's threads (an
  // earbud's end asking whether this job failed there) must not wait
  // behind it. Meanwhile the later job is kept from going away. In the
  // order the jobs were run.
  for (const std::shared_ptr<Chain>& chain : chains) {
    SBaseJob* later = nullptr;
    {
      olvo::MutexLock hold(chain->lock);
      later = chain->later;
      chain->releasing = later != nullptr;
    }
    if (later == nullptr) continue;
    later->ReleaseReports();
    olvo::MutexLock hold(chain->lock);
    chain->releasing = false;
    chain->releaseOver.notify_all();
  }
  olvo::MutexLock hold(m_jobLock);
  m_releasing = false;
  m_laterReleased = true;
  m_endsChanged.notify_all();
}

INT64 SBaseJob::CalculateProgress(UINT64 current, UINT64 total) {
  const int count = m_visibleCount.load();
  if (total == 0 || count == 0) return 0;
  const double p = 100.0 / count;
  return static_cast<INT64>(static_cast<double>(current) / static_cast<double>(total) * p +
                            m_visibleIndex.load() * p);
}

void SBaseJob::ReportProgress(UINT64 current, UINT64 total, const CString* deviceID) {
  if (m_cancelRequested.load() != 0 || m_failed.load() != 0) return;
  const INT64 percentage = CalculateProgress(current, total);
  const bool parallel = deviceID != nullptr;
  const CString device = parallel ? *deviceID : CString();
  const int index = m_visibleIndex.load();
  const int count = m_visibleCount.load();
  // One report at a time, from the check to the owner (the owner's turn),
  // so that the owner sees the percentages in the order they were decided.
  Report([this, percentage, parallel, device, current, total, index, count](IJobEventDelegate& owner) {
    {
      olvo::MutexLock hold(m_jobLock);
      // Each earbud of a parallel job has its own last percentage, so both
      // bars reach their end.
      int& last = parallel ? m_lastParallel[device] : m_lastPercentage;
      if (percentage == last) return;
      TLOG(1, L"current: %llu_%llu_%lld_%d/%d", current, total, percentage, index, count);
      last = static_cast<int>(percentage);
    }
    if (parallel) {
      owner.OnParallelProgressChanged(static_cast<UINT64>(percentage), 100, device);
    } else {
      owner.OnProgressChanged(static_cast<UINT64>(percentage), 100);
    }
  });
}

void SBaseJob::OnProgressChanged(UINT64 current, UINT64 total) { ReportProgress(current, total, nullptr); }

void SBaseJob::OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) {
  ReportProgress(current, total, &deviceID);
}

void SBaseJob::OnListingResult(CString path, CString deviceID) {
  m_listing.Call([&](IListingTaskEventDelegate& receiver) { receiver.OnListingResult(path, deviceID); });
}
