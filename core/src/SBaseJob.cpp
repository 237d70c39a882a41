#include "core/SBaseJob.h"

#include <algorithm>
#include <chrono>

#include "core/DeviceLink.h"
#include "core/LiveObjects.h"
#include "core/STaskManager.h"
#include "tarnic/Log.h"

SBaseJob::SBaseJob() { ++olvo::core::LiveObjects::Jobs(); }

SBaseJob::~SBaseJob() {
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
    std::lock_guard<std::mutex> hold(m_jobLock);
    if (m_cancelRequested.load() == 0 && m_state.load() != JobCancelled) m_state = JobRunning;
  }
  if (m_state.load() != JobRunning) return;
  Do();
  if (m_countMode.load() == 1 && m_deviceIDs.empty()) {
    // No earbud to work on: nothing would ever complete it.
    TLOG(3, L"no device ids: %s fails", m_jobName);
    m_failed = 1;
    m_state = JobCompleted;
    m_completed.Set();
  }
  TLOG(1, L"Do WaitForMultipleObjects s: %d_%s", m_taskID.load(), m_jobName);
  const int which = SWaitableEvent::WaitAny({&m_completed, &m_cancelled});
  TLOG(1, L"Do WaitForMultipleObjects e: %d_%s_%u", m_taskID.load(), m_jobName, static_cast<unsigned>(which));
  // Ended by one earbud's cancelled device job (it was unplugged): the
  // others of this job would go on copying for a job that is over, and
  // the job cannot be freed before they end.
  if (which == 1 && m_cancelRequested.load() == 0) CancelPendingDeviceJobs();
}

void SBaseJob::_Cancel_() {
  int state;
  {
    std::lock_guard<std::mutex> hold(m_jobLock);
    m_cancelRequested = 1;
    state = m_state.load();
  }
  if (state == JobRunning) {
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

void SBaseJob::SetDeviceJobID(int id, CString deviceID) {
  TLOG(1, L"addDeviceJob: %d", id);
  bool cancelNow = false;
  {
    std::lock_guard<std::mutex> hold(m_jobLock);
    m_jobID = id;
    // A refused id (-1) had its end event delivered already; it is recorded
    // as ended and counted only by that event.
    bool ended = id < 0;
    auto early = std::find(m_endedEarly.begin(), m_endedEarly.end(), id);
    if (!ended && early != m_endedEarly.end()) {
      ended = true;
      m_endedEarly.erase(early);
    }
    m_deviceJobs.push_back({id, deviceID, ended});
    cancelNow = !ended && m_cancelRequested.load() != 0;
    m_endsChanged.notify_all();
  }
  // A cancel that came while Do was queuing reaches this one too.
  if (cancelNow && m_link != nullptr) m_link->CancelDeviceJob(deviceID, id);
}

std::vector<int> SBaseJob::GetDeviceJobIDs() const {
  std::lock_guard<std::mutex> hold(m_jobLock);
  std::vector<int> ids;
  for (const auto& r : m_deviceJobs) ids.push_back(r.id);
  return ids;
}

void SBaseJob::CancelPendingDeviceJobs() {
  std::vector<DeviceJobRecord> pending;
  {
    std::lock_guard<std::mutex> hold(m_jobLock);
    for (const auto& r : m_deviceJobs)
      if (!r.ended) pending.push_back(r);
  }
  if (m_link == nullptr) return;
  for (const auto& r : pending) m_link->CancelDeviceJob(r.deviceID, r.id);
}

void SBaseJob::AwaitDeviceJobEnds() {
  std::unique_lock<std::mutex> hold(m_jobLock);
  auto allEnded = [&] {
    return std::all_of(m_deviceJobs.begin(), m_deviceJobs.end(), [](const DeviceJobRecord& r) { return r.ended; });
  };
  while (!m_endsChanged.wait_for(hold, std::chrono::seconds(1), allEnded))
    TLOG(3, L"job %d still waits for its device jobs to end", m_jobID.load());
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
  m_owner.Call([&](IJobEventDelegate& owner) { owner.OnDeviceJobEvent(event); });
  if (event.DeviceJobEventType != kDeviceJobEnded) return;

  bool failNow = false;
  bool complete = false;
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> hold(m_jobLock);
    if (event.DeviceJobError == kDeviceJobCancelled) {
      TLOG(1, L"Canceled");
      m_state = JobCancelled;
      cancelled = true;
    } else if (IsFailure(event.DeviceJobError)) {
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
  if (cancelled) m_cancelled.Set();
  if (complete) m_completed.Set();
  TLOG(1, L"e");
  // Last: once this device job counts as ended, the job may be freed.
  std::lock_guard<std::mutex> hold(m_jobLock);
  auto it = std::find_if(m_deviceJobs.begin(), m_deviceJobs.end(),
                         [&](const DeviceJobRecord& r) { return r.id == event.JobID && !r.ended; });
  if (it != m_deviceJobs.end()) {
    it->ended = true;
  } else if (event.JobID >= 0) {
    m_endedEarly.push_back(event.JobID);  // AddDeviceJob has not returned its id yet
  }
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
  // One report at a time, from the check to the owner (the owner's turn),
  // so that the owner sees the percentages in the order they were decided.
  m_owner.Call([&](IJobEventDelegate& owner) {
    {
      std::lock_guard<std::mutex> hold(m_jobLock);
      // Each earbud of a parallel job has its own last percentage, so both
      // bars reach their end.
      int& last = deviceID != nullptr ? m_lastParallel[*deviceID] : m_lastPercentage;
      if (percentage == last) return;
      TLOG(1, L"current: %llu_%llu_%lld_%d/%d", current, total, percentage, m_visibleIndex.load(),
           m_visibleCount.load());
      last = static_cast<int>(percentage);
    }
    if (deviceID != nullptr) {
      owner.OnParallelProgressChanged(static_cast<UINT64>(percentage), 100, *deviceID);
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
