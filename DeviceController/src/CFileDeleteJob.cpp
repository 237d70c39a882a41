#include "devicecontroller/CFileDeleteJob.h"

#include "devicecontroller/StoragePath.h"

CFileDeleteJob::CFileDeleteJob(CString deviceID, CString path, int fallbackStorage, DeviceJobEventDelegate* receiver,
                               int timeoutSeconds)
    : CDeviceFileJob(kDeviceJobDelete, std::move(deviceID), receiver, path, 0),
      m_path(std::move(path)),
      m_fallbackStorage(fallbackStorage),
      m_timeoutSeconds(timeoutSeconds) {}

int CFileDeleteJob::Do() {
  if (!m_fileService) return kDeviceJobFailed;
  int storage = ParseStoragePath(m_path);
  if (storage == kStorageUnknown) storage = m_fallbackStorage;
  const DWORD timeoutMs = m_timeoutSeconds > 0 ? static_cast<DWORD>(m_timeoutSeconds) * 1000 : 0;
  switch (m_fileService->DeleteContentsFromDevice(storage, m_path, timeoutMs)) {
    case kUmsSuccess: return kDeviceJobSuccess;
    case kUmsPathMissing: return kDeviceJobPathMissing;
    case kUmsTimedOut: return kDeviceJobTimedOut;
    default: return kDeviceJobFailed;
  }
}
