#include "devicecontroller/CFileDeleteJob.h"

#include "devicecontroller/StoragePath.h"
#include "tarnic/Log.h"

namespace {

int DeleteResult(DWORD serviceResult) {
  switch (serviceResult) {
    case kUmsSuccess: return kDeviceJobSuccess;
    case kUmsPathMissing: return kDeviceJobPathMissing;
    case kUmsTimedOut: return kDeviceJobTimedOut;
    case kUmsCancelled: return kDeviceJobCancelled;
    default: return kDeviceJobFailed;
  }
}

// A file never tried (its job cancelled or refused first) is still there.
std::shared_ptr<std::vector<DeviceFileResult>> NotYetTried(const std::vector<CString>& paths) {
  return SameFileResults(paths, kDeviceJobCancelled);
}

}  // namespace

CFileDeleteJob::CFileDeleteJob(CString deviceID, CString path, int fallbackStorage, DeviceJobEventDelegate* receiver,
                               int timeoutSeconds)
    : CDeviceFileJob(kDeviceJobDelete, std::move(deviceID), receiver, path, 0),
      m_paths{std::move(path)},
      m_batch(false),
      m_moreFollow(false),
      m_fallbackStorage(fallbackStorage),
      m_timeoutSeconds(timeoutSeconds),
      m_results(NotYetTried(m_paths)) {}

CFileDeleteJob::CFileDeleteJob(CString deviceID, std::vector<CString> paths, int fallbackStorage,
                               DeviceJobEventDelegate* receiver, int timeoutSeconds, bool moreFollow)
    : CDeviceFileJob(kDeviceJobDelete, std::move(deviceID), receiver, paths.empty() ? CString() : paths.front(), 0),
      m_paths(std::move(paths)),
      m_batch(true),
      m_moreFollow(moreFollow),
      m_fallbackStorage(fallbackStorage),
      m_timeoutSeconds(timeoutSeconds),
      m_results(NotYetTried(m_paths)) {}

bool CFileDeleteJob::StartsWithItsEnd() const {
  // Only a shared-owned job can outlast its Do.
  return !weak_from_this().expired();
}

void CFileDeleteJob::AwaitEarlierWork() {
  if (IVolumeFileService* service = Device() ? Device()->GetUMSFileService() : nullptr) service->AwaitPending();
}

void CFileDeleteJob::OnCancel() {
  // Each deletion asks its own job whether it is cancelled as its turn
  // comes; the service's cancel flag belongs to the copy the job thread may
  // be writing meanwhile.
  TLOG(1, L"delete of %s cancelled", GetSubject());
}

void CFileDeleteJob::FillEndEvent(DeviceJobEvent& event) const {
  if (m_batch) event.Results = m_results;
}

int CFileDeleteJob::BatchResult() const {
  // A single file keeps its own code (found missing, timed out).
  if (m_results->size() == 1) return m_results->front().result;
  bool failed = false;
  for (const DeviceFileResult& file : *m_results) {
    if (file.result == kDeviceJobCancelled) return kDeviceJobCancelled;
    if (file.result != kDeviceJobSuccess && file.result != kDeviceJobPathMissing) failed = true;
  }
  return failed ? kDeviceJobFailed : kDeviceJobSuccess;
}

void CFileDeleteJob::FileEnded(size_t index, int result) {
  (*m_results)[index].result = result;
  // The last file's end sees every other file's result.
  if (m_left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Kept until the end event has gone.
  const std::shared_ptr<CDeviceJob> self = std::move(m_self);
  EndPending(BatchResult());
}

int CFileDeleteJob::Do() {
  if (!m_fileService || m_paths.empty()) {
    for (DeviceFileResult& file : *m_results) file.result = kDeviceJobFailed;
    return kDeviceJobFailed;
  }
  const DWORD timeoutMs = m_timeoutSeconds > 0 ? static_cast<DWORD>(m_timeoutSeconds) * 1000 : 0;
  // A storage prefix selects the storage and leaves the path.
  const auto storageOf = [&](CString& path) {
    const int storage = ParseStoragePath(path);
    return storage == kStorageUnknown ? m_fallbackStorage : storage;
  };
  std::shared_ptr<CDeviceJob> self = weak_from_this().lock();
  if (!self) {
    for (size_t i = 0; i < m_paths.size() && !IsCancelRequested(); ++i) {
      CString path = m_paths[i];
      const int storage = storageOf(path);
      (*m_results)[i].result = DeleteResult(m_fileService->DeleteContentsFromDevice(storage, std::move(path), timeoutMs));
    }
    return BatchResult();
  }
  // The job thread goes on to the next job while the deletions wait for
  // their turn and their folders' flush; the last file's end ends the job.
  // The callbacks hold no reference of their own (one allocation less a
  // file): the job keeps itself until then.
  m_self = std::move(self);
  m_left.store(m_paths.size(), std::memory_order_relaxed);
  // A batch's files are one burst with those of the batches behind it: one
  // flush of their folders serves them, not one each time the flusher
  // catches up with this thread.
  if (m_batch) m_fileService->DeletesFollow(true);
  for (size_t i = 0; i < m_paths.size(); ++i) {
    CString path = std::move(m_paths[i]);
    const int storage = storageOf(path);
    const DWORD result = m_fileService->StartDelete(
        storage, std::move(path), timeoutMs, [this] { return IsCancelRequested(); },
        [this, i](DWORD end) { FileEnded(i, DeleteResult(end)); });
    if (result != kUmsPending) FileEnded(i, DeleteResult(result));
  }
  if (m_batch) m_fileService->DeletesFollow(m_moreFollow);
  return kResultPending;
}
