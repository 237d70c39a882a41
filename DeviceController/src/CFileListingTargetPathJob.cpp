/*
 * Lists one folder below a device's volume root, repeating the call while it fails and the retry
 * budget lasts. Success or a missing folder ends the job as a success; a cancel request is looked
 * at only after a try has failed.
 */
#include "devicecontroller/CFileListingTargetPathJob.h"

#include "devicecontroller/StoragePath.h"
#include "tarnic/Log.h"

CFileListingTargetPathJob::CFileListingTargetPathJob(CString deviceID, CString targetFolder, int recursive, int /*unused*/,
                                                     DeviceJobEventDelegate* receiver, int retryBudget, int parallel)
    : CDeviceFileJob(kDeviceJobListingTargetPath, std::move(deviceID), receiver, CString(), parallel),
      m_targetFolder(std::move(targetFolder)),
      m_recursive(recursive),
      m_retryBudget(retryBudget) {
  m_targetFolder.TrimRight(L'/');
  m_targetFolder.TrimRight(L'\\');
}

int CFileListingTargetPathJob::Do() {
  const int total = m_retryBudget;
  int remain = m_retryBudget;
  const CString root = Device() ? Device()->GetVolumeRoot() : CString();
  for (;;) {
    // Takes a storage prefix off the folder in place; the storage it returns is not used here.
    ParseStoragePath(m_targetFolder);
    if (m_fileService && !root.IsEmpty()) {
      CString target = root;
      if (!m_targetFolder.IsEmpty() && m_targetFolder[0] != L'/') target += L'/';
      target += m_targetFolder;
      const DWORD result = m_fileService->ListFile(target, m_recursive, this, 1);
      if (result == kUmsSuccess) return kDeviceJobSuccess;
      // A new or wiped earbud has no music folder: it holds nothing there,
      // and the first copy makes the folder. Trying again changes nothing.
      if (result == kUmsPathMissing) return kDeviceJobSuccess;
    }
    if (IsCancelRequested()) return kDeviceJobCancelled;
    // Each failed try costs 100: a budget of 250 goes to 150, 50, -50 and so allows three tries,
    // while 0 still allows one.
    remain -= 100;
    TLOG(1, L"RetryTime => Total : %d , Remain : %d", total, remain);
    if (remain <= 0) return kDeviceJobFailed;
  }
}
