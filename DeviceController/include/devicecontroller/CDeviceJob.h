#pragma once
// One unit of work on an earbud's volume (copy, delete, list), run once on
// the earbud's job thread. The job reports its start and end, its progress
// and what a listing found to the receiver it was created with.
//
// A job keeps the earbud it was created for (looked up by device id at
// construction) for as long as it lives, and reports under that device id
// even when the earbud has gone meanwhile.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "devicecontroller/DeviceJobEvent.h"
#include "devicecontroller/Event.h"
#include "devicecontroller/IJobDevice.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class ProgressRelay;

class CDeviceJob {
 public:
  enum State : int { kCreated = 0, kRunning = 1, kCancelledBeforeStart = 2, kDone = 4, kEndedByException = 5 };

  CDeviceJob(int jobType, CString deviceID, DeviceJobEventDelegate* receiver, CString subject, int parallel);
  virtual ~CDeviceJob();
  CDeviceJob(const CDeviceJob&) = delete;
  CDeviceJob& operator=(const CDeviceJob&) = delete;

  // Runs the job: the start event, Do unless cancelled before, the end
  // event. Called once, by the job thread.
  void _Do_();
  // Asks the job to end early; any thread. A queued job will not run; a
  // running one is told to stop and waited for a bounded time (not when
  // called on the job's own thread).
  void Cancel();
  // A job that will never run (refused by its queue, or its earbud is
  // unknown): raises its start and end events with `result` on the calling
  // thread. The caller then frees it.
  void Refuse(int result);

  // Bytes copied so far of `total`. A transfer's reports are delivered on
  // the job's delivery thread and never hold up the copy; other jobs deliver
  // on the calling thread.
  void OnProgress(UINT64 current, UINT64 total);
  // One file found by a listing.
  void AddListingResult(CString path);

  // Another receiver for the progress; only before the job is queued.
  void SetProgressDelegate(DeviceJobEventDelegate* receiver) { m_progressReceiver = receiver; }

  int GetJobID() const { return m_jobID; }
  int GetJobType() const { return m_jobType; }
  const CString& GetDeviceID() const { return m_deviceID; }
  const CString& GetSubject() const { return m_subject; }
  int GetState() const { return m_state.load(); }
  int GetResult() const { return m_result.load(); }
  bool IsCancelRequested() const { return m_cancelRequested.load() != 0; }

 protected:
  // The job's work; returns its result.
  virtual int Do() = 0;
  // Tells the running work to stop. Called under the job lock.
  virtual void OnCancel() = 0;
  // Called under the job lock as the job starts to run.
  virtual void OnRunning() {}

  // Pauses up to `milliseconds`; true at once when the job is cancelled.
  bool WaitForCancel(DWORD milliseconds);
  // The earbud, or null when it was unknown at construction.
  const std::shared_ptr<IJobDevice>& Device() const { return m_device; }
  const DeviceLinkTimings& Timings() const;

  CString m_text1, m_text2, m_text3;

 private:
  void RaiseEvent(int eventType);  // under m_jobLock
  void Deliver(UINT64 current, UINT64 total);

  const int m_jobType;
  const int m_jobID;
  const CString m_deviceID;
  const CString m_subject;
  const int m_parallel;
  std::shared_ptr<IJobDevice> m_device;

  Event m_completion{true};
  Event m_cancelEvent{true};
  std::thread::id m_threadID;              // guarded by m_jobLock
  std::atomic<int> m_cancelRequested{0};
  std::atomic<int> m_state{kCreated};      // written under m_jobLock
  std::atomic<int> m_result{0};            // written under m_jobLock

  DeviceJobEventDelegate* m_eventReceiver;
  DeviceJobEventDelegate* m_progressReceiver;
  DeviceJobEventDelegate* m_listingReceiver;

  // Taken around the start, the events and cancelling; a receiver may call
  // Cancel from inside an event.
  std::recursive_mutex m_jobLock;
  // Taken around every progress delivery and listing result.
  std::mutex m_deliveryLock;
  // Hands a transfer's progress to the receiver off the copying thread; made
  // with the job, held by pointer so that it stays the library's own detail.
  std::unique_ptr<ProgressRelay> m_relay;
};
