#include "devicecontroller/CFileTransferJob.h"

#include "devicecontroller/StoragePath.h"
#include "tarnic/Log.h"

namespace {

constexpr int kRetries = 5;

int JobResult(DWORD serviceResult) {
  if (serviceResult == kUmsSuccess) return kDeviceJobSuccess;
  if (serviceResult == kUmsCancelled) return kDeviceJobCancelled;
  return kDeviceJobFailed;
}

}  // namespace

CFileTransferJob::CFileTransferJob(CString deviceID, CString source, CString targetFolder,
                                   DeviceJobEventDelegate* receiver, int overwrite, int parallel, int skip)
    : CDeviceFileJob(kDeviceJobTransfer, std::move(deviceID), receiver, source, parallel),
      m_overwrite(overwrite),
      m_skip(skip),
      m_source(std::move(source)),
      m_targetFolder(std::move(targetFolder)) {}

int CFileTransferJob::Do() {
  const int storage = ParseStoragePath(m_targetFolder);
  if (!m_fileService || storage == kStorageUnknown) return kDeviceJobFailed;
  CString name = m_targetName;
  if (name.IsEmpty()) {
    const int slash = m_source.ReverseFind(L'/');
    name = slash >= 0 ? m_source.Mid(slash + 1) : m_source;
  }
  if (m_skip) {
    TLOG(1, L"skipped %s", m_source);
    return kDeviceJobSuccess;
  }
  // Only a failure that may pass is tried again: not a refusal, which
  // would fail the same way every time.
  DWORD result = Start(storage, name);
  for (int retry = 1; result == kUmsFailed && retry <= kRetries; ++retry) {
    if (WaitForCancel(Timings().transferRetryPauseMs)) return kDeviceJobCancelled;
    TLOG(1, L"retry %d of %s", retry, m_source);
    result = Start(storage, name);
  }
  return result == kUmsPending ? kResultPending : JobResult(result);
}

DWORD CFileTransferJob::Start(int storage, const CString& name) {
  std::shared_ptr<CDeviceJob> self = weak_from_this().lock();
  if (!self) {
    // Not shared-owned (run directly), so nothing may hold it past Do.
    return m_fileService->TransferFile(m_overwrite, this, storage, m_source, m_targetFolder, name);
  }
  const DWORD result = m_fileService->StartTransfer(
      m_overwrite, this, storage, m_source, m_targetFolder, name,
      [self = std::move(self), this](DWORD end) { EndPending(JobResult(end)); });
  if (result == kUmsPending) {
    olvo::MutexLock lock(m_phaseLock);
    m_handedOver = true;
  }
  return result;
}

void CFileTransferJob::OnCancel() {
  olvo::MutexLock lock(m_phaseLock);
  // Once the data is written, what the service copies is the next job's.
  if (!m_handedOver) CDeviceFileJob::OnCancel();
}
