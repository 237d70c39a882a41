#include "devicecontroller/CDeviceJob.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include "devicecontroller/internal/ProgressRelay.h"
#include "tarnic/Log.h"

namespace {

// Process-wide: the first job of the process gets id 1.
std::atomic<int> g_lastJobID{0};

}  // namespace

CDeviceJob::CDeviceJob(int jobType, CString deviceID, DeviceJobEventDelegate* receiver, CString subject, int parallel)
    : m_jobType(jobType),
      m_jobID(++g_lastJobID),
      m_deviceID(std::move(deviceID)),
      m_subject(std::move(subject)),
      m_parallel(parallel),
      m_device(FindJobDevice(m_deviceID)),
      m_eventReceiver(receiver),
      m_relay(std::make_unique<ProgressRelay>([this](UINT64 current, UINT64 total) { Deliver(current, total); })) {
  m_progressReceiver.Set(receiver);
  m_listingReceiver.Set(receiver);
}

CDeviceJob::~CDeviceJob() {
  m_progressReceiver.Set(nullptr);
  m_listingReceiver.Set(nullptr);
  m_relay->Finish(false);
}

const DeviceLinkTimings& CDeviceJob::Timings() const {
  return m_device ? m_device->GetTimings() : DeviceLinkTimings::Defaults();
}

void CDeviceJob::_Do_() {
  // Outside the job lock: the receiver may cancel the job from inside the
  // event, and then the job does not run.
  m_startWithEnd = StartsWithItsEnd();
  if (m_startWithEnd) m_startError = m_result.load();
  else RaiseEvent(kDeviceJobStarted);
  bool run = false;
  {
    olvo::MutexLock lock(m_jobLock);
    if (!m_cancelRequested.load() && m_state.load() != kCancelledBeforeStart) {
      m_state.store(kRunning);
      m_threadID = std::this_thread::get_id();
      m_completion.Reset();
      m_ended.Reset();
      m_cancelEvent.Reset();
      OnRunning();
      run = true;
    }
  }
  if (!run) {
    if (m_startWithEnd) {
      AwaitEarlierWork();
      RaiseDeferredStart();
    }
    RaiseEvent(kDeviceJobEnded);
    return;
  }
  m_startTime = std::chrono::steady_clock::now();
  int result;
  int state = kDone;
  try {
    result = Do();
  } catch (...) {
    // A failing job must not take the job thread, and with it the
    // earbud's other jobs, down.
    result = kDeviceJobException;
    state = kEndedByException;
    TLOG(1, L"Last Error: %d", errno);
  }
  if (state == kDone && result == kResultPending) {
    // Its work ends it; the receiver hears that the data is written unless
    // the end came first.
    // (Not for a job not yet started in the receiver's eyes: it has
    // nothing written to speak of.)
    bool tell = false;
    {
      olvo::MutexLock lock(m_writtenLock);
      tell = !m_endRaised && m_eventReceiver && !m_startWithEnd;
      m_writtenUnderWay = tell;
    }
    if (!tell) return;
    m_eventReceiver->OnDeviceJobWritten(m_jobID, m_deviceID);
    {
      olvo::MutexLock lock(m_writtenLock);
      m_writtenUnderWay = false;
    }
    m_writtenTold.notify_all();
    return;
  }
  End(result, state);
}

void CDeviceJob::EndPending(int result) { End(result, kDone); }

void CDeviceJob::End(int result, int state) {
  RaiseDeferredStart();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startTime).count();
  TLOG(1, L"Device Job(%d) Completed = %f sec, Result = %d", m_jobID, seconds, result);
  {
    olvo::MutexLock lock(m_jobLock);
    m_result.store(result);
    m_state.store(state);
  }
  m_completion.Set();
  // The receiver hears nothing of the job after its end event.
  m_relay->Finish(!IsCancelRequested());
  bool hasFinal;
  UINT64 current, total;
  {
    olvo::MutexLock lock(m_finalLock);
    hasFinal = std::exchange(m_hasFinal, false);
    current = m_finalCurrent;
    total = m_finalTotal;
  }
  if (hasFinal) Deliver(current, total);
  {
    // Waits for a word of the written data under way: after the end the
    // receiver may be gone.
    olvo::MutexLock lock(m_writtenLock);
    lock.Wait(m_writtenTold, [&]() OLVO_REQUIRES(m_writtenLock) { return !m_writtenUnderWay; });
    m_endRaised = true;
  }
  RaiseEvent(kDeviceJobEnded);
  m_ended.Set();
}

bool CDeviceJob::WaitUntilEnded(DWORD milliseconds) {
  const int state = m_state.load();
  if (state == kCreated || state == kCancelledBeforeStart) return true;
  return m_ended.Wait(milliseconds);
}

void CDeviceJob::Refuse(int result) {
  {
    olvo::MutexLock lock(m_jobLock);
    if (m_state.load() != kCreated && m_state.load() != kCancelledBeforeStart) return;
    m_state.store(kCancelledBeforeStart);
    m_result.store(result);
  }
  RaiseEvent(kDeviceJobStarted);
  RaiseEvent(kDeviceJobEnded);
}

void CDeviceJob::Cancel() {
  bool wait = false;
  {
    olvo::MutexLock lock(m_jobLock);
    if (m_state.load() == kCreated) {
      m_state.store(kCancelledBeforeStart);
      m_result.store(kDeviceJobCancelled);
    } else {
      OnCancel();
      m_cancelEvent.Set();
      m_cancelRequested.store(1);
      wait = m_state.load() == kRunning && m_threadID != std::this_thread::get_id();
    }
  }
  if (wait) m_completion.Wait(Timings().cancelWaitMs);
}

bool CDeviceJob::WaitForCancel(DWORD milliseconds) {
  if (IsCancelRequested()) return true;
  return m_cancelEvent.Wait(milliseconds);
}

void CDeviceJob::RaiseDeferredStart() {
  // Once: End runs once, and never for a job that did not run.
  if (m_startWithEnd) RaiseEvent(kDeviceJobStarted, m_startError);
}

void CDeviceJob::RaiseEvent(int eventType) { RaiseEvent(eventType, m_result.load()); }

void CDeviceJob::RaiseEvent(int eventType, int error) {
  if (!m_eventReceiver) return;
  DeviceJobEvent event;
  event.JobID = m_jobID;
  event.DeviceID = m_deviceID;
  event.DeviceJobType = m_jobType;
  event.DeviceJobEventType = eventType;
  event.DeviceJobError = error;
  event.Text1 = m_text1;
  event.Text2 = m_text2;
  event.Text3 = m_text3;
  event.Subject = m_subject;
  if (eventType == kDeviceJobEnded) FillEndEvent(event);
  m_eventReceiver->OnDeviceJobEvent(std::move(event));
}

void CDeviceJob::OnProgress(UINT64 current, UINT64 total) {
  if (m_jobType == kDeviceJobTransfer) {
    m_relay->Post(current, total);
    return;
  }
  Deliver(current, total);
}

void CDeviceJob::OnFinalProgress(UINT64 current, UINT64 total) {
  olvo::MutexLock lock(m_finalLock);
  m_hasFinal = true;
  m_finalCurrent = current;
  m_finalTotal = total;
}

void CDeviceJob::Deliver(UINT64 current, UINT64 total) {
  if (IsCancelRequested()) return;
  m_progressReceiver.Call([&](DeviceJobEventDelegate& receiver) {
    if (m_parallel) receiver.OnParallelProgressChanged(current, total, m_deviceID);
    else receiver.OnProgressChanged(current, total);
  });
}

void CDeviceJob::AddListingResult(CString path) {
  m_listingReceiver.Call([&](DeviceJobEventDelegate& receiver) { receiver.OnListingResult(path, m_deviceID); });
}
