#pragma once
// One step of a task. A job hands device jobs to the device link, one per
// earbud (or per earbud and file), waits until they have reported, turns byte
// counts into a whole percentage and passes every report upward to its owner.
//
// Lifetime: the device link calls a job until each device job it queued has
// sent its end event, so a job is freed only after all of them have ended
// (AwaitDeviceJobEnds); that can be after _Do_ returned on a cancel.
//
// Overlap: a job that allows it (MayOverlap: a copy) lets the job thread go
// on once every one of its device jobs is queued; a later such job queues
// its own only once those of the file kQueuedAhead files before it have
// begun on their earbuds. So while the earbud's writer writes one file,
// the next ones wait queued for it and the job thread checks the one after
// them: the writer does not wait for the job thread to wake and check a
// file, and no more than kQueuedAhead files wait for the writer (a cancel
// stops them all).
// Its end comes later, only once the copies are durable. So many copies may
// be in flight at once, and the earbud's volume service flushes them
// together. A cancel reaches the job being written too, not only the
// current one (the job thread's CancelCurrentJob). The job run next follows it
// (FollowJob): that job's reports are held back, in their order, until the
// job before it has ended and its own held reports have gone, so the owner
// hears the jobs one after the other as if each had waited for the one
// before.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "devicecontroller/DeviceJobEvent.h"
#include "framework/SWaitableEvent.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/receiver_slot.h"
#include "olvo/types.h"

class IDeviceLink;
class STaskManager;

// How job reports travel upward: from a job to its task, and on.
class IJobEventDelegate {
 public:
  virtual void OnDeviceJobEvent(DeviceJobEvent event) = 0;
  // As sent by a job: a whole percentage and 100.
  virtual void OnProgressChanged(UINT64 progress, UINT64 total) = 0;
  virtual void OnParallelProgressChanged(UINT64 progress, UINT64 total, CString deviceID) = 0;

 protected:
  ~IJobEventDelegate() = default;
};

// Receiver of the files a listing job finds.
class IListingTaskEventDelegate {
 public:
  // Reserved: nothing raises it.
  virtual void OnListingEvent() {}
  virtual void OnListingResult(CString path, CString deviceID) = 0;

 protected:
  ~IListingTaskEventDelegate() = default;
};

enum JobState : int { JobNew = 0, JobRunning = 1, JobCancelled = 2, JobCompleted = 4 };

class SBaseJob : public IJobEventDelegate, public DeviceJobEventDelegate {
 public:
  SBaseJob();
  virtual ~SBaseJob();
  SBaseJob(const SBaseJob&) = delete;
  SBaseJob& operator=(const SBaseJob&) = delete;

  // The device link's reports (device-link threads).
  // They pass reports on to the owner: never under the job's lock.
  void OnDeviceJobEvent(DeviceJobEvent event) override OLVO_EXCLUDES(m_jobLock);
  void OnProgressChanged(UINT64 current, UINT64 total) override OLVO_EXCLUDES(m_jobLock);
  void OnParallelProgressChanged(UINT64 current, UINT64 total, CString deviceID) override OLVO_EXCLUDES(m_jobLock);
  void OnListingResult(CString path, CString deviceID) override OLVO_EXCLUDES(m_jobLock);
  void OnDeviceJobWritten(int jobID, CString deviceID) override OLVO_EXCLUDES(m_jobLock);

  // Runs the job; returns once it completed or was cancelled (job thread).
  void _Do_() OLVO_EXCLUDES(m_jobLock);
  // Cancels the job (any thread). Always ends a _Do_ in progress.
  void _Cancel_() OLVO_EXCLUDES(m_jobLock);

  // Records a device job this job queued; -1 too (the link has reported its
  // end already). A cancel that came while Do was queuing reaches it.
  void SetDeviceJobID(int id, CString deviceID = CString()) OLVO_EXCLUDES(m_jobLock);
  void SetJobName(CString name) { m_jobName = std::move(name); }
  // Blocks until every device job this job queued has sent its end event.
  void AwaitDeviceJobEnds() OLVO_EXCLUDES(m_jobLock);
  // True while a device job of this job has not ended (its _Do_ may have
  // returned: the job is in flight).
  bool IsInFlight() const OLVO_EXCLUDES(m_jobLock);
  // True while a device job of this job has neither its data written nor
  // ended: a cancel must still reach it.
  bool IsBeingWritten() const OLVO_EXCLUDES(m_jobLock);
  // Before _Do_, on the job thread: `earlier` (or null) is the job run
  // before this one, possibly still in flight. This job's reports wait for
  // its end.
  void FollowJob(SBaseJob* earlier);

  // Marks the job asked to cancel ahead of _Cancel_, which follows: Do
  // queues nothing from here on.
  void AnnounceCancel() OLVO_EXCLUDES(m_jobLock);

  // Files of overlapping jobs (copies) that may wait queued on an earbud
  // before the first of them has begun.
  static constexpr size_t kQueuedAhead = 3;

  // Percentage across the task's visible jobs; 0 when total or count is 0.
  virtual INT64 CalculateProgress(UINT64 current, UINT64 total);

  // ---- set by the task and the job thread
  void SetOwner(IJobEventDelegate* owner);
  IJobEventDelegate* GetOwner() const { return m_owner.Get(); }
  void SetListingReceiver(IListingTaskEventDelegate* receiver);
  void SetDeviceLink(IDeviceLink* link) { m_link = link; }
  void SetTaskManager(STaskManager* manager) { m_manager = manager; }
  void SetDeviceIDs(std::vector<CString> ids) { m_deviceIDs = std::move(ids); }
  const std::vector<CString>& GetDeviceIDs() const { return m_deviceIDs; }

  std::atomic<int> m_lastJob{0};
  std::atomic<int> m_countMode{0};
  std::atomic<int> m_taskID{0};
  std::atomic<int> m_visible{1};
  std::atomic<int> m_visibleIndex{0};
  std::atomic<int> m_visibleCount{0};
  // A delete's device jobs on each earbud (a job takes a batch of files).
  std::atomic<int> m_filesPerDevice{-1};

  int GetState() const { return m_state.load(); }
  int GetJobID() const { return m_jobID.load(); }
  bool IsFailed() const { return m_failed.load() != 0; }
  bool IsCancelRequested() const { return m_cancelRequested.load() != 0; }
  std::vector<int> GetDeviceJobIDs() const OLVO_EXCLUDES(m_jobLock);

 protected:
  // The job's own work: queue device jobs and return, or finish by calling
  // SignalCompleted itself.
  virtual void Do() = 0;
  // Cancels the device jobs Do queued.
  virtual void Cancel() = 0;
  // Whether the job thread may go on once every device job of this job is
  // queued (a later overlapping job queues its own once these have begun).
  // Never for the last job.
  virtual bool MayOverlap() const { return false; }
  // A device job of this job ended cancelled though nobody asked, right
  // after the earlier job's device job on the same earbud failed: the
  // earbud dropped it behind that failure. Queue the work again for that
  // earbud (SetDeviceJobID) and return true, or return false to take the
  // end as it is.
  virtual bool RequeueDropped(const DeviceJobEvent& /*event*/) { return false; }

  // The job run before this one while it was in flight (job thread only).
  SBaseJob* EarlierJob() const { return m_earlier; }
  // Waits until every device job of the earlier job has ended.
  void AwaitEarlierJob();
  // Waits for each job still in flight before this one (the newest first)
  // that `match` picks.
  void AwaitEarlierJobsWhere(const std::function<bool(const SBaseJob&)>& match);

  void SignalCompleted();
  // The job could not do its work: it counts as failed.
  void MarkFailed() { m_failed = 1; }
  STaskManager* TaskManager() const { return m_manager; }
  // Cancels, through the device link, every device job of this job that has
  // not reported its end yet.
  void CancelPendingDeviceJobs() OLVO_EXCLUDES(m_jobLock);
  // For a Do that queues its device jobs a window at a time: blocks until
  // fewer than `open` of them have not ended. False, at once, when the job
  // is cancelled (asked to, or a device job ended cancelled: an earbud
  // went): nothing more is to be queued then.
  bool AwaitOpenBelow(size_t open) OLVO_EXCLUDES(m_jobLock);
  IDeviceLink* DeviceLink() const { return m_link; }
  // Before Do: the owner hears only the device jobs' ends, for device jobs
  // whose start comes with their end and tells nothing more (a delete's).
  // A large delete's start events cost the owner as much as its ends.
  void RelayEndsOnly() { m_endsOnly = true; }

 private:
  static bool IsFailure(int code);
  int ExpectedCompletions(int type) const;
  void ReportProgress(UINT64 current, UINT64 total, const CString* deviceID) OLVO_EXCLUDES(m_jobLock);

  // Earbuds where a device job of a job failed; shared with the jobs after
  // it, which may outlive it.
  struct FailedOn {
    olvo::Mutex lock;
    std::vector<CString> earbuds OLVO_GUARDED_BY(lock);
  };
  // What links a job to the one run after it while it is in flight.
  struct Chain {
    Chain(SBaseJob* laterJob, std::shared_ptr<FailedOn> failedBefore)
        : later(laterJob), failures(std::move(failedBefore)) {}
    olvo::Mutex lock;
    SBaseJob* later OLVO_GUARDED_BY(lock);  // cleared when the later job goes
    // Where the copy before the later job failed.
    const std::shared_ptr<FailedOn> failures;
    // The later job's held reports are being let go, outside the lock (they
    // go to its owner): the later job is not freed until that is over.
    bool releasing OLVO_GUARDED_BY(lock) = false;
    std::condition_variable releaseOver;
  };
  // Passes one report to the owner, or holds it while the earlier job has
  // not ended.
  void Report(std::function<void(IJobEventDelegate&)> report) OLVO_EXCLUDES(m_jobLock);
  // The earlier job has ended: the held reports go, in order.
  void ReleaseReports() OLVO_EXCLUDES(m_jobLock);
  // Links `later` to this job; null when this job has ended meanwhile (its
  // device jobs, and the reports it held).
  std::shared_ptr<Chain> LinkLater(SBaseJob* later) OLVO_EXCLUDES(m_jobLock);
  bool EarlierFailedOn(const CString& deviceID) const;
  // Asked to cancel, or a device job ended cancelled.
  bool CancelledLocked() const OLVO_REQUIRES(m_jobLock);
  // Every device job has ended (none is being queued again)...
  bool RecordsEndedLocked() const OLVO_REQUIRES(m_jobLock);
  // ... its held reports have gone, and the later jobs have been let go.
  bool AllEndedLocked() const OLVO_REQUIRES(m_jobLock);
  // Once every device job of this one has ended and its held reports have
  // gone, the later jobs are to be let go (by FinishRelease, outside the
  // lock); none otherwise.
  std::vector<std::shared_ptr<Chain>> TakeReleaseLocked() OLVO_REQUIRES(m_jobLock);
  // Lets the later job report (its owner hears the held reports); then this
  // job counts as ended.
  void FinishRelease(std::vector<std::shared_ptr<Chain>> chains) OLVO_EXCLUDES(m_jobLock);
  // Lets _Do_ return when every device job is queued and one has not
  // ended; the earlier job may still be in flight.
  void CheckMayGoOnLocked() OLVO_REQUIRES(m_jobLock);
  // On the job thread, before an overlapping job queues its device jobs:
  // waits until those of the kQueuedAhead-th earlier job in flight that
  // queued any have begun, or ended.
  void AwaitEarlierBegun() OLVO_EXCLUDES(m_jobLock);
  bool QueuedAny() const OLVO_EXCLUDES(m_jobLock);
  // Waits until every device job of this overlapping job has begun or
  // ended.
  void AwaitBegun() OLVO_EXCLUDES(m_jobLock);
  // The first record (in queuing order) of device job `id` that has not
  // ended, or with `anyState` the first of any; null when none.
  struct DeviceJobRecord;
  DeviceJobRecord* FindRecordLocked(int id, bool anyState) OLVO_REQUIRES(m_jobLock);
  // Marks a record ended / written, keeping the counts.
  void MarkEndedLocked(DeviceJobRecord& record) OLVO_REQUIRES(m_jobLock);
  void MarkWrittenLocked(DeviceJobRecord& record) OLVO_REQUIRES(m_jobLock);
  void MarkStartedLocked(DeviceJobRecord& record) OLVO_REQUIRES(m_jobLock);

  std::vector<CString> m_deviceIDs;
  IDeviceLink* m_link = nullptr;
  STaskManager* m_manager = nullptr;
  CString m_jobName;

  std::atomic<int> m_jobID{0};
  std::atomic<int> m_state{JobNew};
  std::atomic<int> m_cancelRequested{0};
  std::atomic<int> m_failed{0};

  // The start of the job against a cancel, the device job records, the
  // completion count and the progress fields. Never held while calling out.
  mutable olvo::Mutex m_jobLock;
  struct DeviceJobRecord {
    int id;
    CString deviceID;
    bool ended;
    bool written = false;
    bool started = false;  // begun on its earbud (written implies it)
    // A cancel has been sent (or is being sent) to it: a cancel that comes
    // while the job is still queuing its device jobs reaches each once.
    bool cancelSent = false;
  };
  std::vector<DeviceJobRecord> m_deviceJobs OLVO_GUARDED_BY(m_jobLock);  // in queuing order
  // Indexes of m_deviceJobs by id, and how many records have not ended or
  // are neither written nor ended: a delete has a record per file and
  // earbud, and each end used to walk them all.
  std::unordered_multimap<int, size_t> m_recordsByID OLVO_GUARDED_BY(m_jobLock);
  size_t m_openRecords OLVO_GUARDED_BY(m_jobLock) = 0;
  size_t m_unwrittenRecords OLVO_GUARDED_BY(m_jobLock) = 0;
  size_t m_unstartedRecords OLVO_GUARDED_BY(m_jobLock) = 0;  // neither begun nor ended
  // Ends that came before their id was recorded, data written and starts
  // before.
  std::vector<int> m_endedEarly OLVO_GUARDED_BY(m_jobLock);
  std::vector<int> m_writtenEarly OLVO_GUARDED_BY(m_jobLock);
  std::vector<int> m_startedEarly OLVO_GUARDED_BY(m_jobLock);
  int m_requeuing OLVO_GUARDED_BY(m_jobLock) = 0;  // dropped device jobs being queued again
  // Earbuds whose next start event is a requeued job's.
  std::vector<CString> m_requeuedOn OLVO_GUARDED_BY(m_jobLock);
  bool m_releasing OLVO_GUARDED_BY(m_jobLock) = false;      // the later job is being let go
  bool m_laterReleased OLVO_GUARDED_BY(m_jobLock) = false;  // the later job has been let go
  // This job as the earlier one of each job run while it was in flight.
  std::vector<std::shared_ptr<Chain>> m_toLater OLVO_GUARDED_BY(m_jobLock);
  const std::shared_ptr<FailedOn> m_failedOn = std::make_shared<FailedOn>();
  // A Do queuing a window at a time waits (m_openChanged) until fewer than
  // this many device jobs are open; 0 while none waits. Only then is it
  // woken, not at every end.
  size_t m_openWanted OLVO_GUARDED_BY(m_jobLock) = 0;
  std::condition_variable m_openChanged;
  int m_completions OLVO_GUARDED_BY(m_jobLock) = 1;
  int m_lastPercentage OLVO_GUARDED_BY(m_jobLock) = 0;
  std::map<CString, int> m_lastParallel OLVO_GUARDED_BY(m_jobLock);  // per device id
  std::condition_variable m_endsChanged;

  // Reports go upward outside the job's locks, one at a time; clearing the
  // owner waits for a report under way to it.
  olvo::ReceiverSlot<IJobEventDelegate> m_owner;
  olvo::ReceiverSlot<IListingTaskEventDelegate> m_listing;

  SWaitableEvent m_completed{SWaitableEvent::Reset::Automatic};
  SWaitableEvent m_cancelled{SWaitableEvent::Reset::Automatic};
  SWaitableEvent m_mayGoOn{SWaitableEvent::Reset::Automatic};
  bool m_doReturned OLVO_GUARDED_BY(m_jobLock) = false;
  bool m_mayOverlap OLVO_GUARDED_BY(m_jobLock) = false;  // MayOverlap as _Do_ began

  // Set on the job thread before _Do_ and then only read.
  SBaseJob* m_earlier = nullptr;
  bool m_endsOnly = false;
  std::shared_ptr<Chain> m_fromEarlier;  // this job as the later one
  // Reports wait here while the earlier job has not ended. Held across the
  // owner's call, so that the held reports go before any later one; it is
  // recursive because a report may raise another from inside the owner's
  // call, on the same thread (the receiver slot lets that thread call
  // again).
  olvo::RecursiveMutex m_reportLock;
  std::atomic<bool> m_earlierEnded{true};  // written under m_reportLock
  // ... and the reports held until then have all gone to the owner.
  std::atomic<bool> m_heldReleased{true};
  std::vector<std::function<void(IJobEventDelegate&)>> m_held OLVO_GUARDED_BY(m_reportLock);
};
