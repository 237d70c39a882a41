#pragma once
// Deletes files from the earbud's volume and from its stores. Run on the
// job thread, it hands the deletions to the volume service and ends once
// every file is gone durably or has failed (its start and end events come
// together then).
#include <atomic>
#include <memory>
#include <vector>

#include "devicecontroller/CDeviceFileJob.h"

class CFileDeleteJob : public CDeviceFileJob {
 public:
  // `path` may begin with a storage prefix. timeoutSeconds 0: wait for the
  // deletion however long it takes.
  CFileDeleteJob(CString deviceID, CString path, int fallbackStorage, DeviceJobEventDelegate* receiver,
                 int timeoutSeconds);
  // A batch: one job, one queue entry and one end event for many files of
  // one earbud; the end event carries each file's own result, in order.
  // `moreFollow`: another batch of the same delete is queued right behind
  // it, so the flush of its folders may wait for that one's files.
  CFileDeleteJob(CString deviceID, std::vector<CString> paths, int fallbackStorage,
                 DeviceJobEventDelegate* receiver, int timeoutSeconds, bool moreFollow = false);

 protected:
  // kDeviceJobPathMissing when there was nothing to delete,
  // kDeviceJobTimedOut when the time-out ran out.
  int Do() override;
  void OnCancel() override;
  bool StartsWithItsEnd() const override;
  void AwaitEarlierWork() override;
  void FillEndEvent(DeviceJobEvent& event) const override;

 private:
  // The batch's end code from its files' own: cancelled before failed.
  int BatchResult() const;
  // One file of the batch has ended; the last ends the job.
  void FileEnded(size_t index, int result);

  // Handed to the file service as the deletions start (Do runs once): the
  // results keep their own copy.
  std::vector<CString> m_paths;
  const bool m_batch;
  const bool m_moreFollow;
  const int m_fallbackStorage;
  const int m_timeoutSeconds;
  // Each file's end, written once by the thread that ends it, read after
  // the last one (m_left) by the thread that raises the end event.
  std::shared_ptr<std::vector<DeviceFileResult>> m_results;
  std::atomic<size_t> m_left{0};
  // Keeps the job alive while its deletions are under way; let go by the
  // last file's end.
  std::shared_ptr<CDeviceJob> m_self;
};
