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

}  // namespace

CFileDeleteJob::CFileDeleteJob(CString deviceID, CString path, int fallbackStorage, DeviceJobEventDelegate* receiver,
                               int timeoutSeconds)
    : CDeviceFileJob(kDeviceJobDelete, std::move(deviceID), receiver, path, 0),
      m_path(std::move(path)),
      m_fallbackStorage(fallbackStorage),
      m_timeoutSeconds(timeoutSeconds) {}

bool CFileDeleteJob::StartsWithItsEnd() const {
  // Only a shared-owned job can outlast its Do.
  return !weak_from_this().expired();
}

void CFileDeleteJob::AwaitEarlierWork() {
  if (IVolumeFileService* service = Device() ? Device()->GetUMSFileService() : nullptr) service->AwaitPending();
}

void CFileDeleteJob::OnCancel() {
  // The deletion asks its own job whether it is cancelled as its turn
  // comes; the service's cancel flag belongs to the copy the job thread may
  // be writing meanwhile.
  TLOG(1, L"delete of %s cancelled", m_path);
}

int CFileDeleteJob::Do() {
  if (!m_fileService) return kDeviceJobFailed;
  int storage = ParseStoragePath(m_path);
  if (storage == kStorageUnknown) storage = m_fallbackStorage;
  const DWORD timeoutMs = m_timeoutSeconds > 0 ? static_cast<DWORD>(m_timeoutSeconds) * 1000 : 0;
  std::shared_ptr<CDeviceJob> self = weak_from_this().lock();
  if (!self) return DeleteResult(m_fileService->DeleteContentsFromDevice(storage, m_path, timeoutMs));
  // The job thread goes on to the next job while the deletion waits for
  // its turn and its folder's flush; the result ends the job then.
  const DWORD result = m_fileService->StartDelete(
      storage, m_path, timeoutMs, [this] { return IsCancelRequested(); },
      [self = std::move(self), this](DWORD end) { EndPending(DeleteResult(end)); });
  return result == kUmsPending ? kResultPending : DeleteResult(result);
}
