#pragma once
// One unit of work on an earbud's volume (copy, delete, list), run once on
// the earbud's job thread. The job reports its start and end, its progress
// and what a listing found to the receiver it was created with.
//
// A job keeps the earbud it was created for (looked up by device id at
// construction) for as long as it lives, and reports under that device id
// even when the earbud has gone meanwhile.
//
// A job's work may outlast its Do: a copy whose data is written goes on
// being flushed on another thread while the job thread runs the next job.
// Such a job stays running until that work ends it (EndPending), and its
// end event then comes from that thread. Jobs are shared-owned; work that
// outlasts Do holds the job. A job whose work is finished there in its turn
// with others (a delete, made durable with the ones around it) raises its
// start event just before its end event, so that the receiver still hears
// an earbud's such jobs one after the other.
#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "devicecontroller/DeviceJobEvent.h"
#include "devicecontroller/Event.h"
#include "devicecontroller/IJobDevice.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/receiver_slot.h"
#include "olvo/types.h"

class ProgressRelay;

class CDeviceJob : public std::enable_shared_from_this<CDeviceJob> {
 public:
  enum State : int { kCreated = 0, kRunning = 1, kCancelledBeforeStart = 2, kDone = 4, kEndedByException = 5 };

  CDeviceJob(int jobType, CString deviceID, DeviceJobEventDelegate* receiver, CString subject, int parallel);
  virtual ~CDeviceJob();
  CDeviceJob(const CDeviceJob&) = delete;
  CDeviceJob& operator=(const CDeviceJob&) = delete;

  // Runs the job: the start event, Do unless cancelled before, the end
  // event. Called once, by the job thread.
  void _Do_() OLVO_EXCLUDES(m_jobLock, m_writtenLock, m_finalLock);
  // Asks the job to end early; any thread. A queued job will not run; a
  // running one is told to stop and waited for a bounded time (not when
  // called on the job's own thread).
  void Cancel() OLVO_EXCLUDES(m_jobLock);
  // Waits up to `milliseconds` (0xFFFFFFFF: for ever) for a job that ran to
  // raise its end event; true once it has, or when it never ran.
  bool WaitUntilEnded(DWORD milliseconds);
  // A job that will never run (refused by its queue, or its earbud is
  // unknown): raises its start and end events with `result` on the calling
  // thread. The caller then frees it.
  void Refuse(int result) OLVO_EXCLUDES(m_jobLock);

  // Bytes copied so far of `total`. A transfer's reports are delivered on
  // the job's delivery thread and never hold up the copy; other jobs deliver
  // on the calling thread.
  void OnProgress(UINT64 current, UINT64 total) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);
  // The figure that completes the job's work: delivered as the job ends,
  // after every earlier figure and before the end event, on the thread
  // that ends it (no delivery thread is started for it).
  void OnFinalProgress(UINT64 current, UINT64 total);
  // One file found by a listing.
  void AddListingResult(CString path) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);

  // Another receiver for the progress; only before the job is queued.
  void SetProgressDelegate(DeviceJobEventDelegate* receiver) { m_progressReceiver.Set(receiver); }

  int GetJobID() const { return m_jobID; }
  int GetJobType() const { return m_jobType; }
  const CString& GetDeviceID() const { return m_deviceID; }
  const CString& GetSubject() const { return m_subject; }
  int GetState() const { return m_state.load(); }
  int GetResult() const { return m_result.load(); }
  bool IsCancelRequested() const { return m_cancelRequested.load() != 0; }

 protected:
  // Do's result when its work goes on elsewhere: the job stays running
  // until that work calls EndPending.
  static constexpr int kResultPending = -1;

  // The job's work; returns its result.
  virtual int Do() = 0;
  // Tells the running work to stop. Called under the job lock.
  virtual void OnCancel() = 0;
  // Called under the job lock as the job starts to run.
  virtual void OnRunning() {}
  // True for a job whose start event is to come with its end (see above);
  // asked once, as the job thread takes the job.
  virtual bool StartsWithItsEnd() const { return false; }
  // For such a job cancelled before it ran: waits until the work of the
  // jobs before it has ended, so that its end comes after theirs.
  virtual void AwaitEarlierWork() {}
  // Adds what the job has to say beyond its code to its end event; called
  // once its result is known (or it was refused or cancelled unrun).
  virtual void FillEndEvent(DeviceJobEvent& /*event*/) const {}

  // Ends a job whose Do returned kResultPending, with `result`: its last
  // progress, its end event. Once, from any thread.
  void EndPending(int result) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);
  // Pauses up to `milliseconds`; true at once when the job is cancelled.
  bool WaitForCancel(DWORD milliseconds);
  // The earbud, or null when it was unknown at construction.
  const std::shared_ptr<IJobDevice>& Device() const { return m_device; }
  const DeviceLinkTimings& Timings() const;

  CString m_text1, m_text2, m_text3;

 private:
  void RaiseEvent(int eventType) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);
  void RaiseEvent(int eventType, int error) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);
  // A start event put off until the end (StartsWithItsEnd): raised then,
  // with the result the job had as it started.
  void RaiseDeferredStart() OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);
  void End(int result, int state) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);
  void Deliver(UINT64 current, UINT64 total) OLVO_EXCLUDES(m_jobLock, m_finalLock, m_writtenLock);

  const int m_jobType;
  const int m_jobID;
  const CString m_deviceID;
  const CString m_subject;
  const int m_parallel;
  std::shared_ptr<IJobDevice> m_device;

  Event m_completion{true};  // the result is known
  Event m_ended{true};       // the end event has been raised
  Event m_cancelEvent{true};
  std::thread::id m_threadID OLVO_GUARDED_BY(m_jobLock);
  std::chrono::steady_clock::time_point m_startTime;  // set before Do runs
  bool m_startWithEnd = false;  // set by the job thread before Do runs, then only read
  int m_startError = 0;         // the start event's result, when put off
  std::atomic<int> m_cancelRequested{0};
  std::atomic<int> m_state{kCreated};      // written under m_jobLock
  std::atomic<int> m_result{0};            // written under m_jobLock

  DeviceJobEventDelegate* m_eventReceiver;
  // Called outside the job's locks; cleared (waiting for a call under way)
  // when the job goes.
  olvo::ReceiverSlot<DeviceJobEventDelegate> m_progressReceiver;
  olvo::ReceiverSlot<DeviceJobEventDelegate> m_listingReceiver;

  // Taken around the start, the result and cancelling; never held while the
  // receiver is called (it may cancel the job from inside an event).
  olvo::Mutex m_jobLock;
  olvo::Mutex m_finalLock;  // the final figure
  // The word that the data is written against the end event: the end
  // waits for a word under way (after the end the receiver may be gone),
  // which is told outside the lock.
  olvo::Mutex m_writtenLock;
  std::condition_variable m_writtenTold;
  bool m_endRaised OLVO_GUARDED_BY(m_writtenLock) = false;
  bool m_writtenUnderWay OLVO_GUARDED_BY(m_writtenLock) = false;
  // Hands a transfer's progress to the receiver off the copying thread; made
  // with the job, held by pointer so that it stays the library's own detail.
  std::unique_ptr<ProgressRelay> m_relay;
  bool m_hasFinal OLVO_GUARDED_BY(m_finalLock) = false;
  UINT64 m_finalCurrent OLVO_GUARDED_BY(m_finalLock) = 0;
  UINT64 m_finalTotal OLVO_GUARDED_BY(m_finalLock) = 0;
};
